#pragma once

// The mascot the home screen's title shows, decoded by the build (bake_mascot.cpp, a step of it,
// through the decoder a frame decodes it with, so the pixels are the frame's) at the box's device
// size at the window's usual scales: the first frame draws it, with no decode and no frame after.

#include <cstdint>
#include <span>

namespace views::baked {

// The box the mascot is drawn in, in logical pixels.
inline constexpr float mascot_width = 32, mascot_height = 31;
// The scales it is decoded at; at another the frame decodes it.
inline constexpr int mascot_scales[] = { 1, 2 };

// A raster as the decoder gives it: width x height pixels of premultiplied ARGB, `stride` bytes a row.
struct Picture {
    int width = 0, height = 0, stride = 0;
    std::uint8_t const* pixels = nullptr;
};

// One a scale; none where the build could not decode it.
std::span<Picture const> mascot();

}
