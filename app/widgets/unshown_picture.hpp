#pragma once

// What stands in a picture's place when its bytes cannot be drawn (a damaged file, or no picture
// under a picture's name), so the pane says so instead of leaving an empty box.

#include <app/widgets/theme.hpp>

#include <ui/div.hpp>

#include <string>

namespace controls {

// A box of the picture's size: a warning mark, and the file's name over "Can't be shown" where they
// fit; its tooltip says so at any size. The caller adds the border and corners of the picture it
// stands for.
ui::Div unshown_picture(std::string const& name, float width, float height, theme::Theme const& t);

}
