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

// Rasters of encoded pictures by (identity, device size; 0 x 0 for a decoded one). An entry goes when the
// window drops its picture, or when the bytes it came from are gone.
struct Raster {
    std::weak_ptr<ImageBytes const> source;
    std::shared_ptr<RasterImage const> image;
};
std::map<std::tuple<std::uint64_t, int, int>, Raster>& image_cache()
{
    static std::map<std::tuple<std::uint64_t, int, int>, Raster> cache;
    return cache;
}

void sweep_orphans()
{
    std::erase_if(image_cache(), [](auto const& e) { return e.second.source.expired(); });
}

std::shared_ptr<RasterImage const> raster_for(std::shared_ptr<ImageBytes const> const& bytes, int w, int h)
{
    bool svg = bytes->format == "svg";
    auto key = svg ? std::make_tuple(bytes->id, w, h) : std::make_tuple(bytes->id, 0, 0);
    auto& cache = image_cache();
    if (auto it = cache.find(key); it != cache.end() && !it->second.source.expired())
        return it->second.image;
    sweep_orphans();
    auto decoded = svg ? rasterize_svg(bytes->bytes, w, h) : decode_image(bytes->bytes);
    if (!decoded) {
        std::fprintf(stderr, "ui: picture: %s\n", decoded.error().message.c_str());
        return nullptr;
    }
    cache[key] = { bytes, *decoded };
    return *decoded;
}

} // namespace

std::shared_ptr<ImageBytes const> ImageBytes::create(std::vector<std::uint8_t> bytes, std::string format)
{
    auto img = std::make_shared<ImageBytes>();
    img->id = std::hash<std::string_view> {}(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    img->bytes = std::move(bytes);
    img->format = std::move(format);
    return img;
}

std::size_t image_rasters_held()
{
    sweep_orphans();
    return image_cache().size();
}

void Window::drop_image(ImageBytes const& image)
{
    std::erase_if(image_cache(), [&](auto const& e) { return std::get<0>(e.first) == image.id; });
}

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
    if (bounds.is_empty())
        return;
    std::shared_ptr<RasterImage const> image = m_decoded;
    if (!image && m_encoded) {
        float scale = window.scale_factor();
        image = raster_for(m_encoded, int(std::ceil(bounds.size.width * scale)), int(std::ceil(bounds.size.height * scale)));
    }
    if (!image)
        return;
    Bounds target = bounds;
    // An SVG is drawn at the box's size already, contained by its own aspect ratio.
    bool svg = m_encoded && m_encoded->format == "svg";
    if (m_fit == ObjectFit::Contain && !svg) {
        // Contained without enlarging.
        float s = std::min({ 1.f, bounds.size.width / image->width(), bounds.size.height / image->height() });
        Size sz { image->width() * s, image->height() * s };
        target = { { bounds.left() + (bounds.size.width - sz.width) / 2, bounds.top() + (bounds.size.height - sz.height) / 2 }, sz };
    }
    window.paint_primitive(Picture { target, image, m_radii });
    if (m_border) {
        Quad q;
        q.bounds = bounds;
        q.border_widths = Edges<float>::all(m_border->first);
        q.border_color = m_border->second;
        q.radii = m_radii;
        window.paint_quad(q);
    }
}

} // namespace ui
