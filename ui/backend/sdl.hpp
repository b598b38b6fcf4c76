#pragma once

#include <ui/platform.hpp>

#include <expected>
#include <functional>
#include <memory>

namespace ui {

// The real window: SDL2 on X11, presenting the cairo raster of each Scene. Fails when there is no
// display to open. `loaded` (if any) runs once SDL's libraries are loaded, before SDL connects to
// the display.
std::expected<std::unique_ptr<Platform>, Error> make_sdl_platform(std::function<void()> const& loaded = {});

} // namespace ui
