#pragma once

// The order the window's floating layers are drawn in (deferred-draw priorities): a later one
// paints over an earlier one.

namespace views {

// The sidebar's search card and menus and the memory panel, above the window.
inline constexpr int overlay_priority = 10;
// The lightbox, above them: its backdrop, then its picture and bar.
inline constexpr int lightbox_priority = 20;

}
