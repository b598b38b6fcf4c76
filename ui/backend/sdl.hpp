#pragma once

#include <ui/platform.hpp>

#include <expected>
#include <memory>

namespace ui {

// The real window: SDL2 on X11, presenting the cairo raster of each Scene. Fails when there is no
// display to open.
std::expected<std::unique_ptr<Platform>, Error> make_sdl_platform();

} // namespace ui
