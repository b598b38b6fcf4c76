// Dragging the edge of the sidebar, the rail or a right-hand pane: the press starts the drag,
// every move while the left button is held sets the width within the area's limits, and the
// release (or a move that shows the button let go outside the window) ends it and stores the
// layout. A right-hand pane's frame.

#include <app/model/window_state.hpp>
#include <app/views/regions.hpp>

#include <app/frame/pane.hpp>
#include <app/frame/state.hpp>

#include <ui/window.hpp>

#include <algorithm>

namespace views {

namespace {

    resize::Areas areas_of(Rooms const& r, ui::Window const& w)
    {
        resize::Areas areas { r.sidebar.is_open(), r.window_state().panes().rail,
            r.window_state().panes().right, w.viewport_size().width };
        // A rail that is on but has no room is not drawn, and takes no width from the others.
        if (areas.rail_shown && areas.window_width > 0) {
            auto const& layout = r.window_state().layout();
            float sidebar
                = areas.sidebar_shown ? resize::stored_width(layout, resize::Resizing::sidebar()) : 0;
            float pane = areas.open_pane == model::Pane::none
                ? 0
                : resize::stored_width(layout, resize::Resizing::of_pane(areas.open_pane));
            areas.rail_shown
                = areas.window_width - sidebar - pane - resize::stored_width(layout, resize::Resizing::rail())
                >= 520;
        }
        return areas;
    }

    // The rail is drawn only while the conversation keeps 520 pixels beside it: a drag past that
    // would hide the rail, and its handle with it, in the middle of the drag.
    float keep_rail_shown(
        Rooms const& r, resize::Resizing const& key, float width, resize::Areas const& areas)
    {
        if (key.area != resize::Resizing::Area::Rail || areas.window_width <= 0)
            return width;
        auto const& layout = r.window_state().layout();
        float sidebar = areas.sidebar_shown ? resize::stored_width(layout, resize::Resizing::sidebar()) : 0;
        float pane = areas.open_pane == model::Pane::none
            ? 0
            : resize::stored_width(layout, resize::Resizing::of_pane(areas.open_pane));
        float room = areas.window_width - sidebar - pane - 520;
        return std::min(width, std::max(room, resize::limits(key, layout, areas).min));
    }

    // The layout is saved once, and what follows from it brought into step.
    void end_drag(Rooms& r, ui::Window& w, RootCx& cx)
    {
        if (!std::exchange(state(r).resizing, std::nullopt))
            return;
        r.save();
        r.publish(w, cx);
    }

    std::string handle_label(resize::Resizing const& key)
    {
        switch (key.area) {
        case resize::Resizing::Area::Sidebar:
            return "Resize the sidebar";
        case resize::Resizing::Area::Rail:
            return "Resize the session rail";
        case resize::Resizing::Area::Pane:
            break;
        }
        return "Resize the " + std::string(model::pane_name(key.pane)) + " pane";
    }

}

ui::AnyElement resize_handle(views::Frame& f, resize::Resizing const& key, resize::Side side)
{
    bool active = f.state.resizing && f.state.resizing->key == key;
    auto h = resize::handle(key.handle_id(), side, active, f.t,
        [self = f.link, key](ui::MouseDownEvent const& e, ui::Window&, ui::App& app) {
            (void)update_rooms(self, app, [&](Rooms& r, RootCx&) {
                state(r).resizing = resize::Drag { key, e.position.x, shown_width(r, key) };
            });
        });
    // Listed (not in the tab order), so that its place can be read from outside.
    h = views::labelled(std::move(h), f, key.handle_id(), std::string(a11y::role::button), handle_label(key));
    if (!active)
        return h.take();
    // While dragging, the handle hears every move in the window, hovered or not.
    h.on_mouse_move([self = f.link](ui::MouseMoveEvent const& e, bool, ui::Window& w, ui::App& app) {
        (void)update_rooms(self, app, [&](Rooms& r, RootCx& cx) {
            auto const& drag = state(r).resizing;
            if (!drag)
                return;
            if (!e.pressed.contains(ui::MouseButton::Left))
                return end_drag(r, w, cx);
            auto areas = areas_of(r, w);
            auto width = keep_rail_shown(r, drag->key,
                resize::dragged_width(*drag, e.position.x, r.window_state().layout(), areas), areas);
            if (width == resize::stored_width(r.window_state().layout(), drag->key))
                return;
            r.window_state().store_width(drag->key, width);
            r.mark_snapshot_stale();
            w.refresh();
        });
    });
    auto release = [self = f.link](ui::MouseUpEvent const&, ui::Window& w, ui::App& app) {
        (void)update_rooms(self, app, [&](Rooms& r, RootCx& cx) { end_drag(r, w, cx); });
    };
    h.on_mouse_up(ui::MouseButton::Left, release);
    h.on_mouse_up_out(ui::MouseButton::Left, release);
    return h.take();
}

ui::AnyElement pane_frame(Frame& f, model::Pane pane, ui::AnyElement content)
{
    return resize::pane_frame(
        std::move(content), resize_handle(f, resize::Resizing::of_pane(pane), resize::Side::Left))
        .take();
}

}
