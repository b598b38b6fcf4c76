#pragma once

// The thin handle on a resizable side area's inner edge, and the frame that puts it beside the
// area's content. The areas' widths and a drag's limits are the view model's
// (app/model/resize.hpp); the root view owns the drag and the saving.

#include <app/widgets/theme.hpp>

#include <ui/div.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace resize {

// Side 0: the handle on the area's left edge (rail, panes); 1: on its right edge (sidebar).
enum class Side : std::uint8_t { Left = 0, Right = 1 };
// The handle with element id `id` (its group too); `on_press` starts the drag (the press does not
// propagate); `active` while this area is dragged.
ui::Div handle(std::string id, Side side, bool active, theme::Colors const& c,
    std::function<void(ui::MouseDownEvent const&, ui::Window&, ui::App&)> on_press);
// The pane's content followed by its resize handle, 100% high.
ui::Div pane_frame(ui::AnyElement content, ui::AnyElement handle);

}
