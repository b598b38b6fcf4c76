#pragma once

#include <ui/element.hpp>
#include <ui/scene.hpp>
#include <ui/style.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ui {

// An SVG asset drawn at its box's size, tinted with the text colour.
class Svg final : public Element {
public:
    explicit Svg(std::string path)
        : m_path(std::move(path))
    {
    }
    Svg&& size(Length l) { return m_style.width = l, m_style.height = l, std::move(*this); }
    Svg&& w(Length l) { return m_style.width = l, std::move(*this); }
    Svg&& h(Length l) { return m_style.height = l, std::move(*this); }
    Svg&& flex_none() { return m_style.shrink = 0, std::move(*this); }
    Svg&& text_color(Hsla c) { return m_color = c, std::move(*this); }
    Svg&& rotate(float radians) { return m_rotation = radians, std::move(*this); }

    LayoutId request_layout(Window& window, App& cx) override;
    void prepaint(Bounds, Window&, App&) override { }
    void paint(Bounds bounds, Window& window, App& cx) override;

private:
    std::string m_path;
    LayoutStyle m_style;
    std::optional<Hsla> m_color;
    float m_rotation = 0;
};

inline Svg svg(std::string path)
{
    return Svg(std::move(path));
}

enum class ObjectFit : std::uint8_t { Fill, Contain };

// Encoded picture bytes and their identity (a hash of the bytes, taken once): PNG, JPEG, WebP, the first
// GIF frame, BMP and TIFF are decoded through gdk-pixbuf; SVG is drawn in full colour at the box's size.
// A picture kept on disk holds no bytes: its file is read by each decode and let go after it.
struct ImageBytes {
    std::vector<std::uint8_t> bytes;
    std::string format;
    std::uint64_t id = 0;
    std::string file; // empty: the bytes are here

    static std::shared_ptr<ImageBytes const> create(std::vector<std::uint8_t> bytes, std::string format);
    // A picture other than SVG read from `file` when it is decoded; `id` is the identity of its bytes.
    static std::shared_ptr<ImageBytes const> of_file(std::string file, std::string format, std::uint64_t id);
    // The identity `create` gives these bytes.
    static std::uint64_t identity(std::span<std::uint8_t const> bytes);
};

// How many decoded rasters the layer holds, for tests of the store.
std::size_t image_rasters_held();
// How many icon masks the frame has made itself since the start (none made at build time or warmed
// ahead), for tests of what start-up draws.
std::size_t icon_masks_made();

// The bounds of the layer's raster caches, in bytes: icons by path and size, pictures by identity (the
// rasters used longest ago go first).
struct RasterCacheLimits {
    std::size_t icons = std::size_t(16) << 20;
    std::size_t pictures = std::size_t(256) << 20;
};
void set_raster_cache_limits(RasterCacheLimits limits);
RasterCacheLimits raster_cache_limits();
struct RasterCacheBytes {
    std::size_t icons = 0, pictures = 0;
};
RasterCacheBytes raster_cache_bytes();

// Whether encoded bytes drawn by `img` failed to decode (no picture the decoder reads), so the app can
// show why in the picture's place; false until a decode has been tried.
bool picture_failed(ImageBytes const&);

// The raster a decode of `bytes` for a box of `width` x `height` device pixels would give (made ahead,
// by the build), kept as if decoded: the first frame that draws the picture there decodes nothing.
void keep_picture(std::shared_ptr<ImageBytes const> const& bytes, int width, int height, bool contain,
    std::shared_ptr<RasterImage const> raster);

// Decodes started on the worker pool whose outcome has not been handed to the UI thread yet.
std::size_t picture_decodes_under_way();
// Blocks until none is under way or the deadline passes; false at the deadline. For headless windows
// that must show a picture in the frame they draw (HeadlessApp::settle_pictures).
bool wait_for_picture_decodes(std::chrono::steady_clock::time_point deadline);

// A picture from encoded bytes (decoded on a worker after its first draw, drawn by the frame after it lands;
// kept by identity until the window drops it or the cache's bound pushes it out) or a decoded bitmap.
class Img final : public Element {
public:
    explicit Img(std::shared_ptr<ImageBytes const> encoded)
        : m_encoded(std::move(encoded))
    {
    }
    explicit Img(std::shared_ptr<RasterImage const> decoded)
        : m_decoded(std::move(decoded))
    {
    }
    Img&& size(Length w, Length h) { return m_style.width = w, m_style.height = h, std::move(*this); }
    Img&& fit(ObjectFit f) { return m_fit = f, std::move(*this); }
    Img&& rounded(float r) { return m_radii = Corners<float>::all(r), std::move(*this); }
    // Drawn on top of the picture, around the box.
    Img&& border(float width, Hsla color) { return m_border = { width, color }, std::move(*this); }

    LayoutId request_layout(Window& window, App& cx) override;
    void prepaint(Bounds, Window&, App&) override { }
    void paint(Bounds bounds, Window& window, App& cx) override;

private:
    std::shared_ptr<ImageBytes const> m_encoded;
    std::shared_ptr<RasterImage const> m_decoded;
    LayoutStyle m_style;
    ObjectFit m_fit = ObjectFit::Fill;
    Corners<float> m_radii {};
    std::optional<std::pair<float, Hsla>> m_border;
};

inline Img img(std::shared_ptr<ImageBytes const> encoded)
{
    return Img(std::move(encoded));
}
inline Img img(std::shared_ptr<RasterImage const> decoded)
{
    return Img(std::move(decoded));
}

} // namespace ui
