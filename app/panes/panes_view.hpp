#pragma once

// What the panes' drawing files share: the frame of the root view and the builders of the
// overlays. Only app/panes/ and the views that place the panes include it.

#include <app/frame/frame.hpp>
#include <app/frame/layers.hpp>
#include <app/frame/state.hpp>

#include <app/shell/root.hpp>
#include <app/widgets/resize.hpp>
#include <app/widgets/text_field.hpp>

#include <vector>

namespace panes {

views::Frame frame_of(Root&, ui::Window&, RootCx&);

// Overlays: each returns its backdrop and its panel, drawn after the rest of the window.

// The handle on a side area's edge: dragging it sets the area's width within its limits, and
// letting go stores the layout with the settings.
ui::AnyElement resize_handle(views::Frame&, resize::Resizing const&, resize::Side);

// The deferred-draw priority of the search card and menus (app/frame/layers.hpp).
using views::overlay_priority;

}
