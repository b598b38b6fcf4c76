#include <ui/backend/headless.hpp>
#include <ui/background.hpp>
#include <ui/div.hpp>
#include <ui/media.hpp>
#include <ui/renderer.hpp>
#include <ui/testing.hpp>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using namespace ui;
using ui::testing::open_fn_view;

// The caches are the layer's own, shared by every app in the process: each test puts their bounds back.
struct LimitsGuard {
    RasterCacheLimits saved = raster_cache_limits();
    ~LimitsGuard() { set_raster_cache_limits(saved); }
};

// A square PNG whose left half is one colour and whose right half is noise, so its bytes are as large as
// a test needs while its left half is known.
std::shared_ptr<ImageBytes const> png_of(int side, std::uint8_t green, unsigned seed)
{
    RasterImage img(side, side, RasterImage::Format::Argb32);
    std::mt19937 noise(seed);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            auto* d = img.data() + y * img.stride() + x * 4; // BGRA
            if (x < side / 2)
                d[0] = 0, d[1] = green, d[2] = 0;
            else
                d[0] = std::uint8_t(noise()), d[1] = std::uint8_t(noise()), d[2] = std::uint8_t(noise());
            d[3] = 255;
        }
    auto path = std::filesystem::temp_directory_path()
        / ("ui_media_test_" + std::to_string(getpid()) + "_" + std::to_string(seed) + ".png");
    EXPECT_TRUE(write_png(img, path.string()).has_value());
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in), {} };
    std::filesystem::remove(path);
    return ImageBytes::create(std::move(bytes), "png");
}

std::uint8_t green_at(RasterImage const& image, int x, int y)
{
    return image.data()[y * image.stride() + x * 4 + 1];
}
std::uint8_t red_at(RasterImage const& image, int x, int y)
{
    return image.data()[y * image.stride() + x * 4 + 2];
}

// Runs the app until done() holds, for work that lands from the worker pool.
template<typename F> bool run_until(HeadlessApp& h, F done)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) {
        h.run_until_parked();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Small and large pictures alike decode on a worker: the frame that first shows one does not wait for
// it, and once it lands the window draws again by itself, with the picture.
// gdk-pixbuf's own loader, sniffed from the bytes and scaled as it loads: what decode_image's pixels
// must be, whichever loader it takes.
GdkPixbuf* sniffed(std::vector<std::uint8_t> const& bytes, int width, int height, GdkPixbufLoader*& loader)
{
    loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_set_size(loader, width, height);
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), gsize(bytes.size()), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    return ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
}

TEST(Media, PngAndJpegDecodeToTheSniffedLoadersPixels)
{
    auto png = png_of(40, 180, 9)->bytes;
    // The same picture as a JPEG, made by gdk-pixbuf from the PNG.
    GdkPixbufLoader* made = nullptr;
    GdkPixbuf* whole = sniffed(png, 40, 40, made);
    ASSERT_NE(whole, nullptr);
    gchar* saved = nullptr;
    gsize saved_size = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(whole, &saved, &saved_size, "jpeg", nullptr, nullptr));
    std::vector<std::uint8_t> jpeg(saved, saved + saved_size);
    g_free(saved);
    g_object_unref(made);
    struct Case {
        char const* what;
        std::vector<std::uint8_t> const& bytes;
        int width, height; // the box, which scales the picture as it loads
    };
    Case const cases[] = {
        { "a PNG", png, 40, 40 },
        { "a PNG scaled", png, 20, 15 },
        { "a JPEG", jpeg, 40, 40 },
        { "a JPEG scaled", jpeg, 13, 30 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = decode_image(c.bytes, SIZE_MAX, DrawnBox { c.width, c.height, false });
        ASSERT_TRUE(decoded.has_value());
        GdkPixbufLoader* loader = nullptr;
        GdkPixbuf* want = sniffed(c.bytes, c.width, c.height, loader);
        ASSERT_NE(want, nullptr);
        ASSERT_EQ((*decoded)->width(), gdk_pixbuf_get_width(want));
        ASSERT_EQ((*decoded)->height(), gdk_pixbuf_get_height(want));
        // Opaque: the premultiplied raster holds the loader's colours as they are, in BGRA.
        int n = gdk_pixbuf_get_n_channels(want), stride = gdk_pixbuf_get_rowstride(want);
        guchar const* src = gdk_pixbuf_read_pixels(want);
        int differing = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                guchar const* s = src + y * stride + x * n;
                auto const* d = (*decoded)->data() + y * (*decoded)->stride() + x * 4;
                differing += d[0] != s[2] || d[1] != s[1] || d[2] != s[0] || d[3] != 255;
            }
        EXPECT_EQ(differing, 0);
        g_object_unref(loader);
    }
}

// A JPEG of the size, of noise when asked (which a JPEG keeps large), else of one colour.
std::vector<std::uint8_t> jpeg_of(int width, int height, bool noise)
{
    GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixels, 0x3232c8ff);
    if (noise) {
        std::minstd_rand random(7);
        auto* data = gdk_pixbuf_get_pixels(pixels);
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < width * 3; ++i)
                data[std::size_t(y) * std::size_t(gdk_pixbuf_get_rowstride(pixels)) + std::size_t(i)]
                    = std::uint8_t(random());
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixels, &buffer, &size, "jpeg", nullptr, "quality", "90", nullptr));
    std::vector<std::uint8_t> out(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pixels);
    return out;
}

// The header of a JPEG of the size and nothing of its picture: a frame (progressive or baseline) of
// three full-resolution components and the start of a scan.
std::vector<std::uint8_t> jpeg_header(int width, int height, bool progressive)
{
    auto hi = [](int v) { return std::uint8_t(v >> 8); };
    auto lo = [](int v) { return std::uint8_t(v & 0xff); };
    std::vector<std::uint8_t> b { 0xff, 0xd8, 0xff, std::uint8_t(progressive ? 0xc2 : 0xc0), 0, 17, 8,
        hi(height), lo(height), hi(width), lo(width), 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0 };
    b.insert(b.end(), { 0xff, 0xda, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 63, 0, 1, 2, 3, 0xff, 0xd9 });
    return b;
}

// The most memory the process held since the last call.
long peak_kib_since_reset()
{
    std::ifstream status("/proc/self/status");
    long peak = 0;
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            peak = std::stol(line.substr(6));
    std::ofstream("/proc/self/clear_refs") << "5";
    return peak;
}

long resident_kib_now()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

// A picture is bounded by what decoding it takes, not by its pixels: a camera's 108-megapixel JPEG
// drawn in a chip or a window decodes at an eighth or a quarter of its size, in a few megabytes;
// the same pixels as a PNG, or as a progressive JPEG, which decode whole, are refused unread.
TEST(Media, APictureIsBoundByTheMemoryItsDecodingTakes)
{
    auto photo = jpeg_of(12000, 9000, false);
    struct Case {
        char const* what;
        std::vector<std::uint8_t> bytes;
        DrawnBox box;
        int width, height; // 0: refused for the memory it takes
    };
    std::vector<std::uint8_t> png;
    {
        GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 12000, 9000);
        gdk_pixbuf_fill(pixels, 0);
        gchar* buffer = nullptr;
        gsize size = 0;
        ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixels, &buffer, &size, "png", nullptr, nullptr));
        png.assign(buffer, buffer + size);
        g_free(buffer);
        g_object_unref(pixels);
    }
    Case const cases[] = {
        { "a 108-megapixel JPEG in a chip", photo, { 480, 360, true }, 480, 360 },
        { "a 108-megapixel JPEG in a window", photo, { 2560, 1440, true }, 1920, 1440 },
        { "a 108-megapixel PNG", png, { 480, 360, true }, 0, 0 },
        { "a 400-megapixel progressive JPEG", jpeg_header(20000, 20000, true), { 480, 360, true }, 0, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto before = resident_kib_now();
        peak_kib_since_reset();
        auto decoded = decode_image(c.bytes, SIZE_MAX, c.box);
        auto peak = peak_kib_since_reset() - before;
        if (c.width) {
            ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
            EXPECT_EQ((*decoded)->width(), c.width);
            EXPECT_EQ((*decoded)->height(), c.height);
            auto const* px = (*decoded)->data() + (c.height / 2) * (*decoded)->stride() + (c.width / 2) * 4;
            EXPECT_NEAR(px[0], 0xc8, 8);
            EXPECT_NEAR(px[2], 0x32, 8);
#ifndef __SANITIZE_ADDRESS__
            EXPECT_LT(peak, 64 * 1024) << "KiB more at the peak";
#endif
        } else {
            ASSERT_FALSE(decoded.has_value());
            EXPECT_NE(decoded.error().text().find("MiB to decode, more than a picture may (400 MiB)"),
                std::string::npos)
                << decoded.error().text();
            EXPECT_LT(peak, 16 * 1024) << "KiB more at the peak: refused before decoding";
        }
    }
    // The same header as a baseline JPEG decodes at an eighth: it is not refused for its size (but
    // for the picture it lacks).
    auto baseline = decode_image(jpeg_header(20000, 20000, false), SIZE_MAX, DrawnBox { 480, 360, true });
    ASSERT_FALSE(baseline.has_value());
    EXPECT_EQ(baseline.error().text().find("to decode"), std::string::npos) << baseline.error().text();
}

// A JPEG cut short decodes grey below the cut: it is told as damaged. One whole, or with bytes after
// its end, decodes.
TEST(Media, AJpegCutShortIsDamaged)
{
    auto whole = jpeg_of(800, 600, true);
    auto cut = std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 3));
    auto trailed = whole;
    trailed.insert(trailed.end(), 100, 0x55);
    for (auto const* bytes : { &whole, &trailed })
        EXPECT_TRUE(decode_image(*bytes, SIZE_MAX, DrawnBox { 80, 60, true }).has_value());
    auto damaged = decode_image(cut, SIZE_MAX, DrawnBox { 80, 60, true });
    ASSERT_FALSE(damaged.has_value());
    EXPECT_TRUE(damaged.error().is(base::ErrorKind::damaged));
    EXPECT_EQ(damaged.error().cause(), "its data ends early: the file is cut short");
}

TEST(Media, PicturesDecodeOnAWorkerAndAppearWhenTheyLand)
{
    LimitsGuard guard;
    struct Case {
        char const* what;
        int side;
    };
    for (auto [what, side] : { Case { "small", 40 }, Case { "large", 256 } }) {
        SCOPED_TRACE(what);
        auto png = png_of(side, 255, unsigned(side));
        HeadlessApp h({ 300, 300 }, 1, Shaper::Fake);
        std::size_t held = image_rasters_held();
        // Every worker is held busy until the first frame is looked at, so the decode cannot land first.
        std::promise<void> go;
        std::shared_future<void> released = go.get_future().share();
        auto& pool = h.app().background_executor();
        for (std::size_t i = 0; i < pool.thread_count(); ++i)
            pool.spawn([released] { released.wait(); }).detach();
        open_fn_view(h, [&](Window&, App&) -> AnyElement {
            return div()
                .size_full()
                .bg(white())
                .child(img(png).size(px(float(side)), px(float(side))))
                .take();
        });
        EXPECT_EQ(red_at(*h.rasterize(), 10, 10), 255) << "nothing drawn in the picture's place yet";
        EXPECT_EQ(image_rasters_held(), held);
        go.set_value();
        ASSERT_TRUE(run_until(h, [&] { return image_rasters_held() == held + 1; }));
        h.run_until_parked();
        auto later = h.rasterize();
        EXPECT_EQ(green_at(*later, 10, 10), 255);
        EXPECT_EQ(red_at(*later, 10, 10), 0);
    }
}

// A headless window that settles its pictures draws them in the next frame, as screens and tests
// expect; a picture dropped while its decode is under way is let go when it lands, not kept.
TEST(Media, SettlingWaitsForDecodesAndDroppedOnesAreLetGo)
{
    LimitsGuard guard;
    auto png = png_of(256, 255, 1), other = png_of(256, 200, 2);
    HeadlessApp h({ 300, 300 }, 1, Shaper::Fake);
    std::size_t held = image_rasters_held();
    std::shared_ptr<ImageBytes const> shown = png;
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        auto root = div().size_full().bg(white()).take();
        if (shown)
            root.child(img(shown).size(px(256), px(256)));
        return root;
    });
    ASSERT_TRUE(h.settle_pictures());
    EXPECT_EQ(picture_decodes_under_way(), 0u);
    EXPECT_EQ(image_rasters_held(), held + 1);
    EXPECT_EQ(green_at(*h.rasterize(), 20, 20), 255);

    shown = other;
    h.window().refresh();
    h.run_until_parked();
    h.window().drop_image(*other);
    shown = nullptr;
    h.window().refresh();
    ASSERT_TRUE(h.settle_pictures());
    EXPECT_EQ(image_rasters_held(), held + 1);
}

// Bytes that are no picture (a damaged PNG, text under a picture's name) fail on the worker through
// the real decoder; the app learns it from the layer and nothing is drawn in their place.
TEST(Media, UndecodablePicturesAreReportedAsFailed)
{
    LimitsGuard guard;
    auto good = png_of(40, 255, 7);
    auto damaged = std::vector<std::uint8_t>(good->bytes.begin(), good->bytes.begin() + 60);
    damaged.resize(good->bytes.size(), 0x5a);
    std::string text = "not a picture at all\n";
    std::vector<std::shared_ptr<ImageBytes const>> bad
        = { ImageBytes::create(damaged, "png"), ImageBytes::create({ text.begin(), text.end() }, "png") };
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        auto root = div().size_full().flex_row().bg(white()).child(img(good).size(px(40), px(40))).take();
        for (auto const& b : bad)
            root.child(img(b).size(px(40), px(40)));
        return root;
    });
    ASSERT_TRUE(h.settle_pictures());
    EXPECT_FALSE(picture_failed(*good));
    for (auto const& b : bad)
        EXPECT_TRUE(picture_failed(*b));
    auto drawn = h.rasterize();
    EXPECT_EQ(green_at(*drawn, 10, 10), 255);
    EXPECT_EQ(red_at(*drawn, 50, 10), 255) << "white: nothing drawn for a failed picture";

    // Dropped, a failure is forgotten with its rasters.
    h.window().drop_image(*bad[0]);
    EXPECT_FALSE(picture_failed(*bad[0]));
}

// One picture whose raster is larger than the whole bound is decoded smaller to fit it, so the bound holds
// and the picture is still drawn.
TEST(Media, APictureLargerThanTheBoundIsDecodedToFitIt)
{
    LimitsGuard guard;
    auto limits = raster_cache_limits();
    limits.pictures = 100 << 10;
    set_raster_cache_limits(limits);
    auto png = png_of(256, 255, 5); // 256 KB decoded
    HeadlessApp h({ 300, 300 }, 1, Shaper::Fake);
    std::size_t held = image_rasters_held();
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div().size_full().bg(white()).child(img(png).size(px(256), px(256))).take();
    });
    ASSERT_TRUE(run_until(h, [&] { return image_rasters_held() == held + 1; }));
    h.run_until_parked();
    EXPECT_LE(raster_cache_bytes().pictures, limits.pictures);
    auto drawn = h.rasterize();
    EXPECT_EQ(drawn->data()[20 * drawn->stride() + 20 * 4 + 1], 255) << "the left half is green";
    EXPECT_EQ(drawn->data()[20 * drawn->stride() + 20 * 4 + 2], 0);
}

// A picture is decoded no larger than the box it is drawn in shows it: each side at most the box's,
// inside the box in its own shape when contained, never enlarged; one drawn at two sizes keeps both.
TEST(Media, PicturesAreDecodedAtTheSizeTheyAreDrawnAt)
{
    LimitsGuard guard;
    struct Case {
        float w, h;
        ObjectFit fit;
        std::size_t raster_w, raster_h;
    };
    Case const cases[] = {
        { 64, 64, ObjectFit::Fill, 64, 64 },
        { 64, 32, ObjectFit::Fill, 64, 32 },
        { 64, 32, ObjectFit::Contain, 32, 32 },
        { 300, 290, ObjectFit::Fill, 256, 256 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.w)) + " x " + std::to_string(int(c.h)));
        auto png = png_of(256, 255, 11);
        HeadlessApp h({ 320, 320 }, 1, Shaper::Fake);
        auto before = raster_cache_bytes().pictures;
        open_fn_view(h, [&](Window&, App&) -> AnyElement {
            return div().size_full().bg(white()).child(img(png).size(px(c.w), px(c.h)).fit(c.fit)).take();
        });
        ASSERT_TRUE(h.settle_pictures());
        EXPECT_EQ(raster_cache_bytes().pictures - before, c.raster_w * c.raster_h * 4);
        // A contained picture stands in the middle of its box.
        int left = c.fit == ObjectFit::Contain ? int(c.w - float(c.raster_w)) / 2 : 0;
        auto drawn = h.rasterize();
        EXPECT_EQ(green_at(*drawn, left + 2, 2), 255);
        EXPECT_EQ(red_at(*drawn, left + 2, 2), 0);
    }

    auto png = png_of(256, 255, 12);
    HeadlessApp h({ 320, 320 }, 1, Shaper::Fake);
    auto before = raster_cache_bytes().pictures;
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div()
            .size_full()
            .flex_row()
            .child(img(png).size(px(40), px(40)))
            .child(img(png).size(px(100), px(100)))
            .take();
    });
    ASSERT_TRUE(h.settle_pictures());
    EXPECT_EQ(raster_cache_bytes().pictures - before, std::size_t(40 * 40 + 100 * 100) * 4);
}

// Pictures in view that cannot all fit the cache do not push each other out, each decoded again by
// the frame after: the one that does not fit says so once, and no frame is drawn while nothing changes.
TEST(Media, PicturesInViewThatCannotAllFitSaySoOnceAndDrawNoFramesWhenIdle)
{
    LimitsGuard guard;
    auto limits = raster_cache_limits();
    limits.pictures = 3 * 64 * 64 * 4 + 1000;
    set_raster_cache_limits(limits);
    std::vector<std::shared_ptr<ImageBytes const>> pictures;
    for (unsigned i = 0; i < 4; ++i)
        pictures.push_back(png_of(128, std::uint8_t(100 + 40 * i), 20 + i));
    HeadlessApp h({ 300, 100 }, 1, Shaper::Fake);
    std::size_t held = image_rasters_held();
    ::testing::internal::CaptureStderr();
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        auto row = div().size_full().flex_row().bg(white()).take();
        for (auto const& p : pictures)
            row.child(img(p).size(px(64), px(64)));
        return row;
    });
    bool settled = h.settle_pictures();
    // Nothing is decoded or drawn any more: the frame count stays put while the app runs idle.
    auto frames = h.window().frame_count();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < until) {
        h.run_until_parked();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(settled);
    EXPECT_EQ(h.window().frame_count(), frames) << "frames drawn while idle";
    EXPECT_EQ(picture_decodes_under_way(), 0u);
    EXPECT_EQ(image_rasters_held(), held + 3);
    EXPECT_LE(raster_cache_bytes().pictures, limits.pictures);
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = said.find("do not fit the picture cache", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 1u) << said;
    // Which one stays out depends on the order the decodes land in.
    auto drawn = h.rasterize();
    int shown = 0;
    for (int i = 0; i < 4; ++i)
        shown += green_at(*drawn, 64 * i + 4, 10) == 100 + 40 * i && red_at(*drawn, 64 * i + 4, 10) == 0;
    EXPECT_EQ(shown, 3);
}

// A long column of pictures costs what is near the view: one far below it is never decoded, and one
// that moves far away lets its raster go two frames later.
TEST(Media, PicturesFarFromTheViewAreNotDecodedAndLetGo)
{
    LimitsGuard guard;
    auto near = png_of(40, 255, 5), far = png_of(40, 100, 6);
    HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
    std::size_t held = image_rasters_held();
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div()
            .size_full()
            .relative()
            .child(div().absolute().top(px(0)).child(img(near).size(px(40), px(40))).take())
            .child(div().absolute().top(px(1000)).child(img(far).size(px(40), px(40))).take())
            .take();
    });
    ASSERT_TRUE(h.settle_pictures());
    EXPECT_EQ(image_rasters_held(), held + 1) << "only the picture near the view is decoded";

    std::swap(near, far);
    for (int frame = 0; frame < 3; ++frame) {
        h.window().refresh();
        ASSERT_TRUE(h.settle_pictures());
    }
    EXPECT_EQ(image_rasters_held(), held + 1) << "the one now far was let go, the near one decoded";
    auto drawn = h.rasterize();
    EXPECT_EQ(drawn->data()[10 * drawn->stride() + 10 * 4 + 1], 100) << "the near one is drawn";
}

// Serves one square icon under any path below "icons/", counting the reads of each path.
struct IconAssets final : AssetSource {
    mutable std::map<std::string, int> reads;
    std::string icon
        = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><rect width='10' height='10'/></svg>";
    std::optional<std::span<std::uint8_t const>> load(std::string const& path) const override
    {
        ++reads[path];
        return std::span(reinterpret_cast<std::uint8_t const*>(icon.data()), icon.size());
    }
    std::vector<std::string> list(std::string const&) const override { return {}; }
};

// Icons rastered ahead on warm_svg's thread are the masks the frame would have made, taken once each;
// the frame that draws one at its size reads no asset for it.
TEST(Media, IconsWarmedAheadAreTakenByTheFrameThatDrawsThem)
{
    auto assets = std::make_shared<IconAssets>();
    std::vector<std::uint8_t> doc(assets->icon.begin(), assets->icon.end());
    auto ready = warm_svg({ { "icons/warm-a.svg", doc, 32, 32 }, { "icons/warm-b.svg", doc, 12, 12 },
        { "icons/warm-c.svg", doc, 16, 16 } });
    ASSERT_EQ(ready.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    auto made = take_warmed_icon("icons/warm-b.svg", 12, 12);
    auto direct = rasterize_svg_mask(doc, 12, 12);
    ASSERT_TRUE(made && direct);
    ASSERT_EQ(made->height(), 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(made->data()[y * made->stride() + x], (*direct)->data()[y * (*direct)->stride() + x])
                << x << ", " << y;
    EXPECT_FALSE(take_warmed_icon("icons/warm-b.svg", 12, 12)) << "taken once";
    EXPECT_FALSE(take_warmed_icon("icons/warm-c.svg", 17, 17)) << "made at another size only";

    HeadlessApp h({ 100, 50 }, 1, Shaper::Fake, assets);
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div().size_full().child(svg("icons/warm-a.svg").size(px(32)).text_color(rgb(0x00ff00))).take();
    });
    h.run_until_parked();
    EXPECT_EQ(assets->reads["icons/warm-a.svg"], 0) << "drawn from the mask made ahead";
    auto drawn = h.rasterize();
    EXPECT_EQ(drawn->data()[16 * drawn->stride() + 16 * 4 + 1], 0xff) << "the icon is drawn";
}

// Masks made ahead (by the build): 8 x 8, its left half covered; no document behind them.
struct MaskAssets final : AssetSource {
    mutable int reads = 0;
    std::vector<std::uint8_t> coverage = [] {
        std::vector<std::uint8_t> c(64, 0);
        for (int y = 0; y < 8; ++y)
            std::fill_n(c.begin() + y * 8, 4, 0xff);
        return c;
    }();
    std::optional<std::span<std::uint8_t const>> load(std::string const&) const override
    {
        ++reads;
        return std::nullopt;
    }
    std::vector<std::string> list(std::string const&) const override { return {}; }
    std::span<std::uint8_t const> mask(std::string const& path, int width, int height) const override
    {
        if (path == "icons/ahead.svg" && width == 8 && height == 8)
            return coverage;
        return {};
    }
};

// A mask the assets made ahead is drawn as it is, at the device size it was made for: its document is
// not read and the frame makes no mask, so no SVG library is needed. At another size the frame goes to
// the document.
TEST(Media, AMaskMadeAheadIsDrawnWithoutItsDocument)
{
    LimitsGuard guard;
    auto assets = std::make_shared<MaskAssets>();
    struct Case {
        float scale, size;
        bool from_mask;
    };
    for (auto c : { Case { 1, 8, true }, Case { 2, 4, true }, Case { 1, 9, false } }) {
        SCOPED_TRACE(std::to_string(c.scale) + " x " + std::to_string(c.size));
        // An emptied cache: what the frame draws comes from the assets again.
        set_raster_cache_limits({ .icons = 0, .pictures = guard.saved.pictures });
        set_raster_cache_limits(guard.saved);
        assets->reads = 0;
        auto made = icon_masks_made();
        HeadlessApp h({ 20, 20 }, c.scale, Shaper::Fake, assets);
        open_fn_view(h, [&](Window&, App&) -> AnyElement {
            return div()
                .size_full()
                .child(svg("icons/ahead.svg").size(px(c.size)).text_color(rgb(0x00ff00)))
                .take();
        });
        h.run_until_parked();
        auto drawn = h.rasterize();
        EXPECT_EQ(icon_masks_made(), made) << "none made by the frame";
        EXPECT_EQ(assets->reads, c.from_mask ? 0 : 1);
        auto green = [&](int x, int y) { return drawn->data()[y * drawn->stride() + x * 4 + 1]; };
        auto red = [&](int x, int y) { return drawn->data()[y * drawn->stride() + x * 4 + 2]; };
        if (c.from_mask) {
            EXPECT_EQ(green(2, 4), 0xff) << "the covered half is drawn";
            EXPECT_EQ(red(2, 4), 0x00);
            EXPECT_EQ(red(6, 4), 0xff) << "the other half is not";
        } else
            EXPECT_EQ(red(2, 4), 0xff) << "no document, nothing drawn";
    }
}

TEST(Media, RasterCachesHoldToTheirBoundsAndLetTheLeastRecentlyUsedGo)
{
    LimitsGuard guard;
    auto assets = std::make_shared<IconAssets>();
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake, assets);
    // Room for two 32 x 32 icon masks, and for one 40 x 40 picture.
    auto limits = raster_cache_limits();
    limits.icons = 2 * 32 * 32 + 100;
    limits.pictures = 40 * 40 * 4 + 100;
    set_raster_cache_limits(limits);
    std::vector<std::string> icons;
    std::vector<std::shared_ptr<ImageBytes const>> pictures;
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        auto root = div().size_full().flex_row().take();
        for (auto const& path : icons)
            root.child(svg(path).size(px(32)));
        for (auto const& p : pictures)
            root.child(img(p).size(px(40), px(40)));
        return root;
    });
    auto show = [&](std::vector<std::string> i, std::vector<std::shared_ptr<ImageBytes const>> p = {}) {
        icons = std::move(i);
        pictures = std::move(p);
        h.window().refresh();
        h.run_until_parked();
    };
    show({ "icons/a.svg" });
    show({ "icons/b.svg" });
    show({ "icons/a.svg" }); // a is now the more recent of the two
    show({ "icons/c.svg" }); // pushes b out
    EXPECT_LE(raster_cache_bytes().icons, limits.icons);
    show({ "icons/a.svg" });
    show({ "icons/b.svg" });
    EXPECT_EQ(assets->reads["icons/a.svg"], 1);
    EXPECT_EQ(assets->reads["icons/b.svg"], 2);
    EXPECT_EQ(assets->reads["icons/c.svg"], 1);

    // A second picture pushes the first out.
    std::size_t held = image_rasters_held();
    auto first = png_of(40, 255, 3), second = png_of(40, 100, 4);
    show({}, { first });
    ASSERT_TRUE(h.settle_pictures());
    EXPECT_EQ(image_rasters_held(), held + 1);
    show({}, { second });
    ASSERT_TRUE(h.settle_pictures());
    EXPECT_EQ(image_rasters_held(), held + 1);
    EXPECT_LE(raster_cache_bytes().pictures, limits.pictures);
}

} // namespace
