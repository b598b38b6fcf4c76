#include <ui/media.hpp>

#include <ui/renderer.hpp>
#include <ui/window.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

namespace ui {

namespace {

// Rasters by (path, device size); pictures by the identity of their bytes.
std::map<std::tuple<std::string, int, int>, std::shared_ptr<RasterImage const>>& svg_cache()
{
    static std::map<std::tuple<std::string, int, int>, std::shared_ptr<RasterImage const>> cache;
    return cache;
}

std::map<void const*, std::pair<std::weak_ptr<void const>, std::shared_ptr<RasterImage const>>>& image_cache()
{
    static std::map<void const*, std::pair<std::weak_ptr<void const>, std::shared_ptr<RasterImage const>>> cache;
    return cache;
}

} // namespace

LayoutId Svg::request_layout(Window& window, App&) { return window.request_layout(m_style, {}); }

void Svg::paint(Bounds bounds, Window& window, App& cx)
{
    if (bounds.is_empty() || !cx.assets())
        return;
    float scale = window.scale_factor();
    int w = int(std::ceil(bounds.size.width * scale)), h = int(std::ceil(bounds.size.height * scale));
    auto& slot = svg_cache()[{ m_path, w, h }];
    if (!slot) {
        auto bytes = cx.assets()->load(m_path);
        if (!bytes)
            return;
        auto mask = rasterize_svg_mask(*bytes, w, h);
        if (!mask) {
            std::fprintf(stderr, "ui: %s: %s\n", m_path.c_str(), mask.error().message.c_str());
            return;
        }
        slot = *mask;
    }
    window.paint_primitive(MonochromeSprite { bounds, slot, m_color.value_or(window.text_style().color), m_rotation });
}

LayoutId Img::request_layout(Window& window, App&) { return window.request_layout(m_style, {}); }

void Img::paint(Bounds bounds, Window& window, App&)
{
    std::shared_ptr<RasterImage const> image = m_decoded;
    if (!image && m_encoded) {
        auto& entry = image_cache()[m_encoded.get()];
        if (entry.first.expired() || !entry.second) {
            auto decoded = decode_image(*m_encoded);
            if (!decoded)
                return;
            entry = { m_encoded, *decoded };
        }
        image = entry.second;
    }
    if (!image || bounds.is_empty())
        return;
    Bounds target = bounds;
    if (m_fit == ObjectFit::Contain) {
        // Contained without enlarging.
        float s = std::min({ 1.f, bounds.size.width / image->width(), bounds.size.height / image->height() });
        Size sz { image->width() * s, image->height() * s };
        target = { { bounds.left() + (bounds.size.width - sz.width) / 2, bounds.top() + (bounds.size.height - sz.height) / 2 }, sz };
    }
    window.paint_primitive(Picture { target, image, m_radii });
}

} // namespace ui
