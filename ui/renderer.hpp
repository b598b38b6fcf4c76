#pragma once

#include <ui/error.hpp>
#include <ui/geometry.hpp>
#include <ui/scene.hpp>

#include <expected>
#include <memory>
#include <span>
#include <string>

namespace ui {

// Replays a Scene with cairo into an ARGB image at device size (logical size x scale).
class CairoRenderer {
public:
    CairoRenderer();
    ~CairoRenderer();
    std::shared_ptr<RasterImage> render(Scene const& scene, Size logical, float scale, Hsla clear = white());

private:
    struct Cache;
    std::unique_ptr<Cache> m_cache;
};

std::expected<void, Error> write_png(RasterImage const& image, std::string const& path);

// Decoders behind the Scene's bitmaps.
std::expected<std::shared_ptr<RasterImage>, Error> rasterize_svg_mask(std::span<std::uint8_t const> svg, int width, int height);
std::expected<std::shared_ptr<RasterImage>, Error> rasterize_svg(std::span<std::uint8_t const> svg, int width, int height);
std::expected<std::shared_ptr<RasterImage>, Error> decode_image(std::span<std::uint8_t const> bytes);

} // namespace ui
