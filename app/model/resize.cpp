/*
 * Works out how wide the sidebar, the rail and the open pane are, from the stored layout and the
 * window's width. A width is read from the layout or falls back to a default, and is held to its
 * limits only when it is dragged or drawn. Apart from the two store_width functions, nothing here
 * changes the layout, so narrowing for a small window is not saved.
 */
#include <app/model/resize.hpp>
#include <app/model/window_state.hpp>

#include <algorithm>

namespace resize {

std::string Resizing::handle_id() const
{
    switch (area) {
    case Area::Sidebar:
        return "resize-sidebar";
    case Area::Rail:
        return "resize-rail";
    case Area::Pane:
        break;
    }
    return "resize-" + std::string(model::pane_name(pane));
}

float default_width(Resizing const& key)
{
    switch (key.area) {
    case Resizing::Area::Sidebar:
        return 284;
    case Resizing::Area::Rail:
        return 320;
    case Resizing::Area::Pane:
        break;
    }
    if (key.pane == model::Pane::diff)
        return 520;
    if (key.pane == model::Pane::terminal || key.pane == model::Pane::browser)
        return 560;
    return 460;
}

float stored_width(settings::Layout const& layout, Resizing const& key)
{
    // Stays empty when the layout holds no width for the area, and the default then steps in. The
    // result is not clamped, so callers that draw or drag must do that.
    std::optional<float> w;
    switch (key.area) {
    case Resizing::Area::Sidebar:
        w = layout.sidebar;
        break;
    case Resizing::Area::Rail:
        w = layout.rail;
        break;
    case Resizing::Area::Pane:
        if (auto it = layout.panes.find(model::pane_name(key.pane)); it != layout.panes.end())
            w = it->second;
        break;
    }
    return w.value_or(default_width(key));
}

void store_width(settings::Layout& layout, Resizing const& key, float width)
{
    switch (key.area) {
    case Resizing::Area::Sidebar:
        layout.sidebar = width;
        break;
    case Resizing::Area::Rail:
        layout.rail = width;
        break;
    case Resizing::Area::Pane:
        // The first width stored for a pane creates its entry, under the same name that
        // stored_width looks up.
        layout.panes[std::string(model::pane_name(key.pane))] = width;
        break;
    }
}

Limits limits(Resizing const& key, settings::Layout const& layout, Areas const& areas)
{
    // A hidden area takes no room. The area being sized is left out of its own "others" below.
    float sidebar = areas.sidebar_shown ? stored_width(layout, Resizing::sidebar()) : 0;
    float rail = areas.rail_shown ? stored_width(layout, Resizing::rail()) : 0;
    float pane
        = areas.open_pane == model::Pane::none ? 0 : stored_width(layout, Resizing::of_pane(areas.open_pane));
    Limits l;
    float others = 0;
    switch (key.area) {
    case Resizing::Area::Sidebar:
        l = { 200, 440 }, others = rail + pane;
        break;
    case Resizing::Area::Rail:
        l = { 260, 480 }, others = sidebar + pane;
        break;
    case Resizing::Area::Pane:
        l = { 320, 1200 }, others = sidebar + rail;
        break;
    }
    // With a 1280 window and a 284 sidebar, a pane gets 1280 - 284 - 380 = 616 at most. The inner
    // max keeps the upper limit from falling below the lower one, which std::clamp requires. A
    // window width of 0 leaves the table's maximum.
    if (areas.window_width > 0)
        l.max = std::min(l.max, std::max(l.min, areas.window_width - others - 380));
    return l;
}

Shown shown_widths(settings::Layout const& layout, Areas const& areas)
{
    // Within the table's limits first: a width from a hand-written file may lie outside them.
    auto within = [&](Resizing const& key, float others) {
        // Default areas have no window width, so only the table's limits apply here; the window is
        // counted below with the widths passed in.
        auto l = limits(key, layout, {});
        float w = std::clamp(stored_width(layout, key), l.min, l.max);
        if (areas.window_width > 0)
            w = std::min(w, std::max(l.min, areas.window_width - others - 380));
        return w;
    };
    Shown s;
    s.sidebar = areas.sidebar_shown ? stored_width(layout, Resizing::sidebar()) : 0;
    s.rail = areas.rail_shown ? stored_width(layout, Resizing::rail()) : 0;
    // The order decides who gives way first. With a terminal pane in an 800 window, the pane has
    // 800 - 284 - 380 = 136 left and stops at its minimum of 320; the sidebar then has 800 - 320 -
    // 380 = 100 left and stops at 200.
    if (areas.open_pane != model::Pane::none)
        s.pane = within(Resizing::of_pane(areas.open_pane), s.sidebar + s.rail);
    if (areas.sidebar_shown)
        s.sidebar = within(Resizing::sidebar(), s.rail + s.pane);
    if (areas.rail_shown)
        s.rail = within(Resizing::rail(), s.sidebar + s.pane);
    return s;
}

float shown_width(Resizing const& key, settings::Layout const& layout, Areas const& areas)
{
    auto s = shown_widths(layout, areas);
    switch (key.area) {
    case Resizing::Area::Sidebar:
        return areas.sidebar_shown ? s.sidebar : stored_width(layout, key);
    case Resizing::Area::Rail:
        return areas.rail_shown ? s.rail : stored_width(layout, key);
    case Resizing::Area::Pane:
        break;
    }
    return key.pane == areas.open_pane ? s.pane : stored_width(layout, key);
}

float dragged_width(Drag const& drag, float x, settings::Layout const& layout, Areas const& areas)
{
    // Measured from the start of the drag and not from the last move, so a pointer that overshoots
    // a limit and comes back meets the edge where it left it.
    float d = x - drag.start_x;
    // The rail and the panes have their handle on the left edge: dragging left widens them.
    float w = drag.key.area == Resizing::Area::Sidebar ? drag.start_width + d : drag.start_width - d;
    auto l = limits(drag.key, layout, areas);
    return std::clamp(w, l.min, l.max);
}

}

void model::WindowState::store_width(resize::Resizing const& key, float width)
{
    // The qualified name is needed, since this member hides the free function of the same name.
    resize::store_width(m_layout, key, width);
}
