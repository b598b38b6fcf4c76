#pragma once

// The three resizable side areas around the conversation (sidebar, rail, one right-hand pane):
// their default widths, the widths kept in the settings' pane layout, and the limits of a drag.
// The handle on an area's edge is the widgets' (app/widgets/resize.hpp); the root view owns the
// drag and the saving.

#include <app/model/pane.hpp>

#include <api/view_state.hpp>

#include <cstdint>
#include <string>
#include <utility>

namespace resize {

// What is being resized: the sidebar, the rail, or a side pane.
struct Resizing {
    enum class Area : std::uint8_t { Sidebar, Rail, Pane };
    Area area = Area::Sidebar;
    model::Pane pane = model::Pane::none;
    static Resizing sidebar() { return { Area::Sidebar, {} }; }
    static Resizing rail() { return { Area::Rail, {} }; }
    static Resizing of_pane(model::Pane pane) { return { Area::Pane, pane }; }
    // "resize-sidebar", "resize-rail", "resize-" + the pane name.
    std::string handle_id() const;
    friend bool operator==(Resizing const&, Resizing const&) = default;
};

// What else shares the window's width.
struct Areas {
    bool sidebar_shown = true;
    bool rail_shown = false;
    model::Pane open_pane = model::Pane::none;
    float window_width = 0;
};

float default_width(Resizing const& key);
float stored_width(settings::Layout const& layout, Resizing const& key);
void store_width(settings::Layout& layout, Resizing const& key, float width);

struct Limits {
    float min = 0;
    float max = 0;
};
// The effective maximum keeps the conversation at least 380 pixels wide, never below the minimum.
Limits limits(Resizing const& key, settings::Layout const& layout, Areas const& areas);

// The widths the shown areas are drawn at in this window (0 for a hidden one): each stored width
// within its area's limits, the right-hand pane narrowed first and then the sidebar, so that no
// area runs past the window and the conversation keeps 380 pixels wherever the minima allow. The
// stored widths stay as the user set them, for a wider window.
struct Shown {
    float sidebar = 0;
    float rail = 0;
    float pane = 0;
};
Shown shown_widths(settings::Layout const& layout, Areas const& areas);
float shown_width(Resizing const& key, settings::Layout const& layout, Areas const& areas);

// A drag from its start: where the pointer was and how wide the area was.
struct Drag {
    Resizing key;
    float start_x = 0;
    float start_width = 0;
};
// The width for a pointer at x, clamped to the limits.
float dragged_width(Drag const& drag, float x, settings::Layout const& layout, Areas const& areas);

}
