#pragma once

// Sheets of the shared look, for looking at: every icon in two theme colours, and both palettes
// with each colour named.

#include <ui/element.hpp>
#include <ui/window.hpp>

namespace widgets_gallery {

ui::AnyElement icon_sheet(ui::Window& window, ui::App& cx);
ui::AnyElement theme_sheet(ui::Window& window, ui::App& cx);

}
