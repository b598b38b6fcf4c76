#pragma once

// A page capture's pixels between the snapshot and the encoder: RGBA, 8 bits a channel, rows top
// to bottom without padding; cut to a clip and resampled with a triangle filter.

#include <app/webview/web.hpp>

#include <cstdint>
#include <vector>

namespace webview {

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// The clip in surface pixels: CSS pixels × page zoom × surface pixels per logical pixel, rounded,
// kept inside the picture (possibly 0 wide or high at or past its edge).
struct Cut {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(Cut const&) const = default;
};
Cut clip_cut(
    CaptureRequest::Clip const&, std::uint32_t width, std::uint32_t height, double zoom, double view_width);
Picture crop(Picture const&, Cut const&);
// Exactly `width` × `height` (each at least 1): a copy when the size is already that, zeros for an
// empty picture, else the triangle resample along the height, then the width.
Picture resample(Picture const&, std::uint32_t width, std::uint32_t height);
// JPEG quality on the 1 to 100 scale from a fraction, clamped.
int jpeg_quality(double);

// The encoder's own words are the cause of a failure.
base::Expected<std::vector<std::uint8_t>> encode_png(Picture const&);
base::Expected<std::vector<std::uint8_t>> encode_jpeg(Picture const&, int quality);

}
