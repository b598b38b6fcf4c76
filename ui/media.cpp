#include <ui/media.hpp>

#include <ui/renderer.hpp>
#include <ui/window.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

namespace ui {

namespace {

// Rasters by (path, device size); pictures by the identity of their bytes. A failure is kept as an entry
// without a raster, so a bad or missing asset is neither read nor reported again every frame.
struct SvgEntry {
    std::shared_ptr<RasterImage const> mask;
};
std::map<std::tuple<std::string, int, int>, SvgEntry>& svg_cache()
{
    static std::map<std::tuple<std::string, int, int>, SvgEntry> cache;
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
        // Remembered as a failure: reported once, not decoded again every frame.
        std::fprintf(stderr, "ui: picture: %s\n", decoded.error().message.c_str());
        cache[key] = { bytes, nullptr };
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
    return std::size_t(std::count_if(image_cache().begin(), image_cache().end(), [](auto const& e) { return e.second.image != nullptr; }));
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
    auto key = std::make_tuple(m_path, w, h);
    auto& cache = svg_cache();
    auto it = cache.find(key);
    if (it == cache.end()) {
        SvgEntry entry;
        if (auto bytes = cx.assets()->load(m_path)) {
            auto mask = rasterize_svg_mask(*bytes, w, h);
            if (mask)
                entry.mask = *mask;
            else
                std::fprintf(stderr, "ui: %s: %s\n", m_path.c_str(), mask.error().message.c_str());
        } else
            std::fprintf(stderr, "ui: %s: no such asset\n", m_path.c_str());
        it = cache.emplace(std::move(key), std::move(entry)).first;
    }
    if (!it->second.mask)
        return;
    window.paint_primitive(MonochromeSprite { bounds, it->second.mask, m_color.value_or(window.text_style().color), m_rotation });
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
