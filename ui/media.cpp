#include <ui/media.hpp>

#include <ui/background.hpp>
#include <ui/lru_cache.hpp>
#include <ui/renderer.hpp>
#include <ui/window.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace ui {

namespace {

    RasterCacheLimits& limits()
    {
        static RasterCacheLimits l;
        return l;
    }

    // What an entry without a raster (a failure remembered, a decode under way) counts against its bound.
    constexpr std::size_t empty_entry_bytes = 64;

    std::size_t bytes_of(std::shared_ptr<RasterImage const> const& image)
    {
        return image ? std::size_t(image->stride()) * std::size_t(image->height()) : empty_entry_bytes;
    }

    // Icon rasters by (path, device size), held to a number of bytes. A failure is kept as an entry without a
    // raster, so a bad or missing asset is neither read nor reported again every frame.
    struct SvgEntry {
        std::shared_ptr<RasterImage const> mask;
    };
    LruCache<std::tuple<std::string, int, int>, SvgEntry>& svg_cache()
    {
        static LruCache<std::tuple<std::string, int, int>, SvgEntry> cache(limits().icons);
        return cache;
    }

    // Rasters of encoded pictures by (identity, the device size of the box they are drawn in, whether
    // contained in it), each decoded no larger than its box shows it, held to a number of bytes. An
    // entry also goes when the window drops its picture, or when the bytes it came from are gone.
    struct Raster {
        std::weak_ptr<ImageBytes const> source;
        std::shared_ptr<RasterImage const> image;
        bool pending = false; // decoding on a worker
        // Decoded, but with no room for it beside the pictures in view: said once, kept without its
        // raster so that no frame decodes it again, until the room it needs (`bytes`) is free.
        bool unfit = false;
        std::size_t bytes = 0;
        std::uint64_t drawn = 0; // the last frame that drew it
    };
    using RasterKey = std::tuple<std::uint64_t, int, int, bool>;
    LruCache<RasterKey, Raster>& image_cache()
    {
        static LruCache<RasterKey, Raster> cache(limits().pictures);
        return cache;
    }

    // The pictures whose decode failed, by identity, kept apart from the rasters so a failure pushed out
    // of the cache is not decoded again by every frame that shows its place.
    std::map<std::uint64_t, std::weak_ptr<ImageBytes const>>& failures()
    {
        static std::map<std::uint64_t, std::weak_ptr<ImageBytes const>> failed;
        return failed;
    }

    void sweep_orphans()
    {
        image_cache().erase_if([](auto const&, Raster const& r) { return r.source.expired(); });
        std::erase_if(failures(), [](auto const& f) { return f.second.expired(); });
    }

    // Decodes handed to the worker pool and not yet posted back, shared by every app in the process (a
    // decode may outlive its app).
    struct UnderWay {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t count = 0;
    };
    UnderWay& under_way()
    {
        static UnderWay u;
        return u;
    }
    struct CountedDecode {
        CountedDecode()
        {
            std::lock_guard lock(under_way().mutex);
            ++under_way().count;
        }
        ~CountedDecode()
        {
            auto& u = under_way();
            std::lock_guard lock(u.mutex);
            if (--u.count == 0)
                u.done.notify_all();
        }
        CountedDecode(CountedDecode const&) = delete;
    };

    // The bytes of the rasters other than `key`'s drawn in frame `frame` or later: the pictures in view.
    std::size_t in_view(RasterKey const& key, std::uint64_t frame)
    {
        std::size_t held = 0;
        image_cache().for_each([&](RasterKey const& k, Raster const& r) {
            if (k != key && r.image && r.drawn >= frame)
                held += bytes_of(r.image);
        });
        return held;
    }

    // Keeps a decode's outcome unless the entry was dropped or its bytes let go meanwhile; a failure is
    // reported once and remembered. A decoded raster that would push out a picture drawn in the last
    // frame drawn (`shown`) is not kept: the two would push each other out and be decoded again frame
    // after frame.
    void settle(RasterKey const& key, std::shared_ptr<ImageBytes const> const& bytes,
        std::expected<std::shared_ptr<RasterImage>, Error> decoded, std::uint64_t drawn,
        std::optional<std::uint64_t> shown)
    {
        std::shared_ptr<RasterImage const> image;
        if (decoded)
            image = *decoded;
        else {
            std::fprintf(stderr, "ui: picture: %s\n", decoded.error().text().c_str());
            failures()[bytes->id] = bytes;
        }
        auto& cache = image_cache();
        if (image && shown) {
            std::size_t need = bytes_of(image), held = in_view(key, *shown);
            if (need + held > cache.capacity()) {
                std::fprintf(stderr,
                    "ui: picture: %d x %d pixels (%zu KiB) do not fit the picture cache beside the %zu KiB "
                    "of "
                    "pictures in view; not drawn while they are\n",
                    image->width(), image->height(), need >> 10, held >> 10);
                cache.insert(key, { bytes, nullptr, false, true, need, drawn }, empty_entry_bytes);
                return;
            }
            // What this raster supersedes: the same picture at other sizes, no longer drawn.
            cache.erase_if([&](RasterKey const& k, Raster const& r) {
                return std::get<0>(k) == std::get<0>(key) && k != key && !r.pending && r.drawn < *shown;
            });
        }
        cache.insert(key, { bytes, image, false, false, 0, drawn }, bytes_of(image));
    }

    // The picture's bytes, or its file's read for this decode alone.
    std::expected<std::shared_ptr<RasterImage>, Error> decode(
        ImageBytes const& picture, std::size_t max_bytes, DrawnBox box)
    {
        if (picture.file.empty())
            return decode_image(picture.bytes, max_bytes, box);
        std::ifstream in(picture.file, std::ios::binary | std::ios::ate);
        std::vector<std::uint8_t> bytes;
        if (in) {
            bytes.resize(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
            in.seekg(0);
            in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        if (!in)
            return std::unexpected(Error::from_errno("read picture " + picture.file, errno));
        return decode_image(bytes, max_bytes, box);
    }

    // Decodes on the worker pool and hands the outcome to the UI thread through the executor's inbox, which
    // is gone with the app, so a result landing late finds nothing.
    void decode_on_worker(App& app, RasterKey key, std::shared_ptr<ImageBytes const> const& bytes)
    {
        DrawnBox box { std::get<1>(key), std::get<2>(key), std::get<3>(key) };
        std::weak_ptr<detail::Inbox> inbox = app.executor().inbox();
        App* owner = &app;
        // A raster over the whole bound is decoded smaller, so the bound holds with one picture too.
        std::size_t max_bytes = limits().pictures;
        auto counted = std::make_shared<CountedDecode>();
        app.background_executor()
            .spawn(
                [key, box, bytes = bytes, inbox, owner, max_bytes, counted = std::move(counted)]() mutable {
                    auto decoded = decode(*bytes, max_bytes, box);
                    // Let go of the bytes before the outcome is posted: once it lands, the app's own
                    // references are the last, and bytes it drops take their raster at once.
                    std::weak_ptr<ImageBytes const> weak = bytes;
                    bytes.reset();
                    if (auto in = inbox.lock())
                        in->post([key, weak, decoded, owner] {
                            auto* entry = image_cache().find(key);
                            auto source = weak.lock();
                            if (!entry || !entry->pending || !source)
                                return;
                            auto* window = owner->window();
                            // Frames are counted once drawn: the last one drawn is one below the count.
                            std::uint64_t shown
                                = window && window->frame_count() > 0 ? window->frame_count() - 1 : 0;
                            settle(key, source, decoded, entry->drawn, shown);
                            // A cached view showing the picture's place is drawn again with it.
                            if (window)
                                window->invalidate_views();
                        });
                    // Counted until posted, so a wait that sees none under way finds the outcome in the
                    // inbox.
                    counted.reset();
                })
            .detach();
    }

    // The same picture at another size, drawn while the one asked for is decoded; none when there is none.
    std::shared_ptr<RasterImage const> other_size(RasterKey const& key)
    {
        std::shared_ptr<RasterImage const> found;
        image_cache().for_each([&](RasterKey const& k, Raster const& r) {
            if (!found && std::get<0>(k) == std::get<0>(key) && r.image)
                found = r.image;
        });
        return found;
    }
    bool decoding(std::uint64_t id)
    {
        bool any = false;
        image_cache().for_each(
            [&](RasterKey const& k, Raster const& r) { any = any || (std::get<0>(k) == id && r.pending); });
        return any;
    }

    // The raster of encoded bytes drawn in a box of a device size; while that one is decoded on a worker,
    // or when it does not fit, the same picture at another size if there is one; none when it failed.
    std::shared_ptr<RasterImage const> raster_for(App& app, std::shared_ptr<ImageBytes const> const& bytes,
        int w, int h, bool contain, std::uint64_t frame)
    {
        bool svg = bytes->format == "svg";
        auto key = std::make_tuple(bytes->id, w, h, contain && !svg);
        auto& cache = image_cache();
        if (auto* hit = cache.find(key); hit && !hit->source.expired()) {
            hit->drawn = frame;
            if (hit->image || svg)
                return hit->image;
            // Tried again once the pictures in view leave it room; until then nothing is decoded.
            if (!hit->unfit || hit->bytes + in_view(key, frame > 0 ? frame - 1 : 0) > cache.capacity())
                return other_size(key);
            cache.erase(key);
        }
        sweep_orphans();
        if (!svg) {
            if (failures().contains(bytes->id))
                return nullptr;
            // Pictures decode off the UI thread, one size of a picture at a time (a box that changes size
            // every frame does not start a decode each frame); the frame after they land draws them.
            if (!decoding(bytes->id)) {
                cache.insert(key, { bytes, nullptr, true, false, 0, frame }, empty_entry_bytes);
                decode_on_worker(app, key, bytes);
            }
            return other_size(key);
        }
        settle(key, bytes, rasterize_svg(bytes->bytes, w, h), frame, std::nullopt);
        return cache.find(key)->image;
    }

    // A picture laid out far from what its clip shows is not decoded, and its rasters go unless
    // something drew them in this frame or the one before: a long column of pages costs what is near
    // its view.
    bool far_from_view(Bounds bounds, Bounds view)
    {
        Bounds near { { view.left() - view.size.width, view.top() - view.size.height },
            { view.size.width * 3, view.size.height * 3 } };
        return !bounds.intersects(near);
    }
    void release(ImageBytes const& bytes, std::uint64_t frame)
    {
        image_cache().erase_if([&](RasterKey const& key, Raster const& r) {
            return std::get<0>(key) == bytes.id && !r.pending && r.drawn + 1 < frame;
        });
    }

} // namespace

void set_raster_cache_limits(RasterCacheLimits l)
{
    limits() = l;
    svg_cache().set_capacity(l.icons);
    image_cache().set_capacity(l.pictures);
}

RasterCacheLimits raster_cache_limits()
{
    return limits();
}

RasterCacheBytes raster_cache_bytes()
{
    sweep_orphans();
    return { svg_cache().bytes(), image_cache().bytes() };
}

std::uint64_t ImageBytes::identity(std::span<std::uint8_t const> bytes)
{
    return std::hash<std::string_view> {}(
        std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
}

std::shared_ptr<ImageBytes const> ImageBytes::create(std::vector<std::uint8_t> bytes, std::string format)
{
    auto img = std::make_shared<ImageBytes>();
    img->id = identity(bytes);
    img->bytes = std::move(bytes);
    img->format = std::move(format);
    return img;
}

std::shared_ptr<ImageBytes const> ImageBytes::of_file(std::string file, std::string format, std::uint64_t id)
{
    auto img = std::make_shared<ImageBytes>();
    img->id = id;
    img->file = std::move(file);
    img->format = std::move(format);
    return img;
}

void keep_picture(std::shared_ptr<ImageBytes const> const& bytes, int width, int height, bool contain,
    std::shared_ptr<RasterImage const> raster)
{
    if (!bytes || !raster || bytes->format == "svg")
        return;
    std::size_t held = bytes_of(raster);
    image_cache().insert(std::make_tuple(bytes->id, width, height, contain),
        { bytes, std::move(raster), false, false, 0, 0 }, held);
}

bool picture_failed(ImageBytes const& bytes)
{
    return failures().contains(bytes.id);
}

std::size_t picture_decodes_under_way()
{
    std::lock_guard lock(under_way().mutex);
    return under_way().count;
}

bool wait_for_picture_decodes(std::chrono::steady_clock::time_point deadline)
{
    auto& u = under_way();
    std::unique_lock lock(u.mutex);
    return u.done.wait_until(lock, deadline, [&] { return u.count == 0; });
}

std::size_t image_rasters_held()
{
    sweep_orphans();
    std::size_t n = 0;
    image_cache().for_each([&](auto const&, Raster const& r) { n += r.image != nullptr; });
    return n;
}

void Window::drop_image(ImageBytes const& image)
{
    image_cache().erase_if([&](auto const& key, Raster const&) { return std::get<0>(key) == image.id; });
    failures().erase(image.id);
}

namespace {

    std::atomic<std::size_t> g_masks_made { 0 };

    // An icon's mask at a device size: the one made at build time, else the one warmed ahead, else
    // made here (librsvg opened by the first). Null when it cannot be drawn, said once.
    std::shared_ptr<RasterImage const> icon_mask(
        AssetSource const& assets, std::string const& path, int w, int h)
    {
        if (auto baked = assets.mask(path, w, h); baked.size() == std::size_t(w) * std::size_t(h)) {
            auto mask = std::make_shared<RasterImage>(w, h, RasterImage::Format::A8);
            for (int y = 0; y < h; ++y)
                std::copy_n(
                    baked.data() + std::size_t(y) * std::size_t(w), w, mask->data() + y * mask->stride());
            return mask;
        }
        if (auto warmed = take_warmed_icon(path, w, h))
            return warmed;
        auto bytes = assets.load(path);
        if (!bytes) {
            std::fprintf(stderr, "ui: %s: no such asset\n", path.c_str());
            return nullptr;
        }
        g_masks_made.fetch_add(1, std::memory_order_relaxed);
        auto mask = rasterize_svg_mask(*bytes, w, h);
        if (!mask) {
            std::fprintf(stderr, "ui: %s: %s\n", path.c_str(), mask.error().text().c_str());
            return nullptr;
        }
        return std::move(*mask);
    }

}

std::size_t icon_masks_made()
{
    return g_masks_made.load(std::memory_order_relaxed);
}

LayoutId Svg::request_layout(Window& window, App&)
{
    return window.request_layout(m_style, {});
}

void Svg::paint(Bounds bounds, Window& window, App& cx)
{
    if (bounds.is_empty() || !cx.assets())
        return;
    float scale = window.scale_factor();
    int w = int(std::ceil(bounds.size.width * scale)), h = int(std::ceil(bounds.size.height * scale));
    auto key = std::make_tuple(m_path, w, h);
    auto& cache = svg_cache();
    auto* found = cache.find(key);
    if (!found) {
        SvgEntry entry { icon_mask(*cx.assets(), m_path, w, h) };
        std::size_t bytes = bytes_of(entry.mask);
        found = &cache.insert(key, std::move(entry), bytes);
    }
    if (!found->mask)
        return;
    window.paint_primitive(
        MonochromeSprite { bounds, found->mask, m_color.value_or(window.text_style().color), m_rotation });
}

LayoutId Img::request_layout(Window& window, App&)
{
    return window.request_layout(m_style, {});
}

void Img::paint(Bounds bounds, Window& window, App& cx)
{
    if (bounds.is_empty())
        return;
    std::shared_ptr<RasterImage const> image = m_decoded;
    if (!image && m_encoded) {
        if (far_from_view(bounds, window.content_mask())) {
            release(*m_encoded, window.frame_count());
            return;
        }
        float scale = window.scale_factor();
        image = raster_for(cx, m_encoded, int(std::ceil(bounds.size.width * scale)),
            int(std::ceil(bounds.size.height * scale)), m_fit == ObjectFit::Contain, window.frame_count());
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
        target = { { bounds.left() + (bounds.size.width - sz.width) / 2,
                       bounds.top() + (bounds.size.height - sz.height) / 2 },
            sz };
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
