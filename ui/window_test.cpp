#include <ui/div.hpp>
#include <ui/media.hpp>
#include <ui/renderer.hpp>
#include <ui/testing.hpp>
#include <ui/text_element.hpp>

#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <thread>
#include <vector>

namespace {

using namespace ui;
using ui::testing::open_fn_view;

TEST(Window, BoundsByIdPathAndNestedIdsDoNotClash)
{
    HeadlessApp h({ 400, 300 }, 1, Shaper::Fake);
    open_fn_view(h, [](Window&, App&) -> AnyElement {
        return div()
            .id("root")
            .size_full()
            .flex_col()
            .p(px(10))
            .gap(px(5))
            .child(div().id("a").h(px(20)).child(div().id("field").w(px(50))))
            .child(div().id("b").h(px(30)).child(div().id("field").w(px(60))));
    });
    auto& w = h.window();
    EXPECT_EQ(w.bounds_for_id("root/a"), (Bounds { { 10, 10 }, { 380, 20 } }));
    EXPECT_EQ(w.bounds_for_id("root/a/field"), (Bounds { { 10, 10 }, { 50, 20 } }));
    EXPECT_EQ(w.bounds_for_id("root/b/field"), (Bounds { { 10, 35 }, { 60, 30 } }));
}

// An element with an id that keeps state of type T.
template<typename T> struct Stateful final : Element {
    explicit Stateful(std::string id)
        : id(std::move(id))
    {
    }
    std::string id;
    std::optional<std::string> element_id() const override { return id; }
    LayoutId request_layout(Window& w, App&) override
    {
        w.element_state<T>(w.current_element_key()) = T {};
        return w.request_layout(LayoutStyle {}, {});
    }
    void prepaint(Bounds, Window&, App&) override { }
    void paint(Bounds, Window&, App&) override { }
};

TEST(Window, TwoElementsSharingAnIdWithStatesOfTwoTypesAreReported)
{
    EXPECT_DEATH(
        {
            HeadlessApp h({ 100, 100 }, 1, Shaper::Fake);
            open_fn_view(h, [](Window&, App&) -> AnyElement {
                return div().id("root").child(Stateful<int>("twin")).child(Stateful<std::string>("twin"));
            });
        },
        "the element id path \"root/twin\" holds state of another type: two elements of one frame share this "
        "id");
}

TEST(Window, HoverStyleAppliesAfterTheMoveAndSchedulesAFrame)
{
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    open_fn_view(h, [](Window&, App&) -> AnyElement {
        return div().size_full().child(
            div().id("button").w(px(50)).h(px(20)).bg(rgb(0x112233)).hover_bg(rgb(0xff0000)));
    });
    auto quad_color = [&] {
        for (auto const& e : h.window().scene().entries())
            if (auto* q = std::get_if<Quad>(&e.primitive))
                return q->background;
        return Hsla {};
    };
    EXPECT_EQ(quad_color(), rgb(0x112233));
    auto frames = h.window().frame_count();
    h.mouse_move({ 10, 10 });
    EXPECT_EQ(h.window().frame_count(), frames + 1);
    EXPECT_EQ(quad_color(), rgb(0xff0000));
    h.mouse_move({ 100, 50 });
    EXPECT_EQ(quad_color(), rgb(0x112233));
}

// A state's text colour reaches the element's text as it does its icons: laid out, prepainted and
// painted with the same style.
TEST(Window, HoverAndActiveTextColoursReachTheText)
{
    HeadlessApp h({ 300, 100 }, 1, Shaper::Fake);
    auto gray = rgb(0x808080), red = rgb(0xff0000), blue = rgb(0x0000ff), green = rgb(0x00ff00);
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div()
            .size_full()
            .flex_col()
            .child(div()
                       .id("link")
                       .h(px(20))
                       .text_color(gray)
                       .hover_text(red)
                       .active(Decoration {}, blue)
                       .child("link"))
            .child(div().id("row").group("row").h(px(20)).child(
                div().text_color(gray).group_hover("row", Decoration {}, green).child("row")));
    });
    auto colour_of = [&](std::string const& text) -> std::optional<Hsla> {
        for (auto const& e : h.window().scene().entries())
            if (auto* t = std::get_if<TextPrimitive>(&e.primitive);
                t && t->text->text == text && !t->text->runs.empty())
                return t->text->runs.front().color;
        return std::nullopt;
    };
    EXPECT_EQ(colour_of("link"), gray);
    h.mouse_move({ 5, 5 });
    EXPECT_EQ(colour_of("link"), red);
    h.mouse_down({ 5, 5 });
    EXPECT_EQ(colour_of("link"), blue);
    h.mouse_up({ 5, 5 });
    EXPECT_EQ(colour_of("row"), gray);
    h.mouse_move({ 5, 25 });
    EXPECT_EQ(colour_of("link"), gray);
    EXPECT_EQ(colour_of("row"), green);
}

// Whichever phase reads it, the text style is the one the boxes around the reader set, however many boxes
// between them set nothing, and a box's style is gone once it is left, with or without a read inside it.
TEST(Window, TheTextStyleReadInEachPhaseIsTheOneOfTheBoxesAround)
{
    HeadlessApp h({ 300, 200 }, 1, Shaper::Fake);
    auto red = rgb(0xff0000), green = rgb(0x00ff00);
    std::vector<std::pair<Hsla, float>> seen; // each probe's prepaint, then each one's paint
    auto probe = [&] {
        auto read
            = [&](Bounds, Window& w, App&) { seen.emplace_back(w.text_style().color, w.text_style().size); };
        LayoutStyle box;
        box.height = px(5);
        return canvas(read, read).style(box);
    };
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div()
            .size_full()
            .flex_col()
            .text_color(red)
            .child(div().text_size(px(20)).child(div().child(div().child(probe()))))
            .child(probe())
            .child(div().child(div().text_color(green).text_size(px(30)).child(div())).child(probe()))
            .child(div().text_color(green).text_size(px(12)).child(div().text_size(px(24))).child(probe()));
    });
    seen.clear();
    h.window().draw(h.app());
    std::vector<std::pair<Hsla, float>> const each { { red, 20 }, { red, 16 }, { red, 16 }, { green, 12 } };
    std::vector<std::pair<Hsla, float>> want(each);
    want.insert(want.end(), each.begin(), each.end());
    EXPECT_EQ(seen, want);
}

// The background of the quad painted at bounds b, or none.
std::optional<Hsla> quad_at(HeadlessApp& h, Bounds b)
{
    for (auto const& e : h.window().scene().entries())
        if (auto* q = std::get_if<Quad>(&e.primitive); q && q->bounds == b)
            return q->background;
    return std::nullopt;
}

TEST(Window, GroupHoverAndActiveStyles)
{
    HeadlessApp h({ 300, 100 }, 1, Shaper::Fake);
    auto gray = rgb(0x808080), red = rgb(0xff0000), blue = rgb(0x0000ff);
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div()
            .size_full()
            .flex_col()
            .child(div()
                       .id("row")
                       .group("message-7")
                       .h(px(40))
                       .flex_row()
                       .justify_end()
                       .child(div().id("copy").w(px(20)).h(px(20)).bg(gray).group_hover_bg("message-7", red)))
            .child(div().id("button").w(px(50)).h(px(20)).bg(gray).active_bg(blue));
    });
    Bounds copy { { 280, 0 }, { 20, 20 } }, button { { 0, 40 }, { 50, 20 } };
    EXPECT_EQ(quad_at(h, copy), gray);
    // Anywhere over the group, not only over the copy button; a frame follows by itself.
    auto frames = h.window().frame_count();
    h.mouse_move({ 10, 30 });
    EXPECT_EQ(h.window().frame_count(), frames + 1);
    EXPECT_EQ(quad_at(h, copy), red);
    h.mouse_move({ 10, 90 });
    EXPECT_EQ(quad_at(h, copy), gray);

    // Active while the left button is held after a press on it, wherever the pointer goes.
    h.mouse_move({ 10, 50 });
    EXPECT_EQ(quad_at(h, button), gray);
    h.mouse_down({ 10, 50 });
    EXPECT_EQ(quad_at(h, button), blue);
    PressedButtons left;
    left.set(MouseButton::Left, true);
    h.mouse_move({ 200, 90 }, left);
    EXPECT_EQ(quad_at(h, button), blue);
    h.mouse_up({ 200, 90 });
    EXPECT_EQ(quad_at(h, button), gray);
    // A press elsewhere, then a drag over the element, does not activate it.
    h.mouse_down({ 200, 90 });
    h.mouse_move({ 10, 50 }, left);
    EXPECT_EQ(quad_at(h, button), gray);
    // A release lost outside the window shows as a move without the button.
    h.mouse_up({ 10, 50 });
    h.mouse_down({ 10, 50 });
    EXPECT_EQ(quad_at(h, button), blue);
    h.mouse_move({ 10, 50 });
    EXPECT_EQ(quad_at(h, button), gray);
}

// A message drawn as several rows, each declaring the message's group, hovers as one: the pointer
// over its first row shows the button of its last; another group's rows do not.
TEST(Window, AGroupDrawnInSeveralPiecesHoversAsOne)
{
    HeadlessApp h({ 300, 300 }, 1, Shaper::Fake);
    auto gray = rgb(0x808080), red = rgb(0xff0000);
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        auto piece = [&](std::string id, std::string group, bool footer) {
            auto row = div().id(id).group(group).h(px(40)).flex_row().justify_end().take();
            if (footer)
                row.child(div().id(id + "-copy").w(px(20)).h(px(20)).bg(gray).group_hover_bg(group, red));
            return row;
        };
        return div()
            .size_full()
            .flex_col()
            .child(piece("m7-a", "message-7", false))
            .child(piece("m7-b", "message-7", false))
            .child(piece("m7-c", "message-7", true))
            .child(piece("m8-a", "message-8", false))
            .child(piece("m8-b", "message-8", true));
    });
    Bounds copy7 { { 280, 80 }, { 20, 20 } }, copy8 { { 280, 160 }, { 20, 20 } };
    EXPECT_EQ(quad_at(h, copy7), gray);
    h.mouse_move({ 10, 10 });
    EXPECT_EQ(quad_at(h, copy7), red) << "over the first row";
    EXPECT_EQ(quad_at(h, copy8), gray);
    h.mouse_move({ 10, 50 });
    EXPECT_EQ(quad_at(h, copy7), red) << "over a middle row";
    h.mouse_move({ 10, 130 });
    EXPECT_EQ(quad_at(h, copy7), gray);
    EXPECT_EQ(quad_at(h, copy8), red);
    h.mouse_move({ 10, 250 });
    EXPECT_EQ(quad_at(h, copy8), gray);
}

TEST(Window, BaselineAlignmentLinesUpTheFirstBaselines)
{
    // Fake shaper: the ascent is 0.8 of the size, the glyphs are centred in the line box.
    HeadlessApp h({ 300, 100 }, 1, Shaper::Fake);
    open_fn_view(h, [](Window&, App&) -> AnyElement {
        return div().size_full().flex_col().child(
            div()
                .id("row")
                .flex_row()
                .items_baseline()
                .child(div().id("small").text_size(px(10)).line_height(px(13)).child("ab"))
                .child(div().id("big").text_size(px(20)).line_height(px(26)).child("cd"))
                .child(div().id("box").w(px(5)).h(px(10))));
    });
    auto& w = h.window();
    // Baselines 9.5, 19 and the box's bottom, 10: all at 19.
    EXPECT_EQ(w.bounds_for_id("row/small")->top(), 9.5f);
    EXPECT_EQ(w.bounds_for_id("row/big")->top(), 0);
    EXPECT_EQ(w.bounds_for_id("row/box")->top(), 9);
    EXPECT_EQ(w.bounds_for_id("row")->size.height, 26);
}

TEST(Window, AWindowFixedDeferredDrawCoversTheWindowFromAnywhere)
{
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    int under = 0, backdrop = 0;
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div().size_full().p(px(20)).child(
            div()
                .id("card")
                .w(px(50))
                .h(px(30))
                .on_mouse_down(MouseButton::Left, [&](auto const&, Window&, App&) { ++under; })
                .child(deferred(
                    div()
                        .id("backdrop")
                        .absolute()
                        .inset(px(0))
                        .occlude()
                        .on_mouse_down(MouseButton::Left, [&](auto const&, Window&, App&) { ++backdrop; }),
                    1)
                           .window_fixed())
                .child(deferred(div().id("popover").w(px(10)).h(px(10)), 2)));
    });
    EXPECT_EQ(h.window().bounds_for_id("card/backdrop"), (Bounds { { 0, 0 }, { 200, 100 } }));
    // Not fixed: laid out where it stands.
    EXPECT_EQ(h.window().bounds_for_id("card/popover"), (Bounds { { 20, 20 }, { 10, 10 } }));
    h.click({ 30, 30 });
    h.click({ 190, 90 });
    EXPECT_EQ(under, 0);
    EXPECT_EQ(backdrop, 2);
}

TEST(Window, AGradientFadesAcrossTheBox)
{
    HeadlessApp h({ 100, 10 }, 1, Shaper::Fake);
    open_fn_view(h, [](Window&, App&) -> AnyElement {
        return div().size_full().bg_gradient(rgb(0xff0000), rgb(0xff0000).opacity(0));
    });
    auto image = h.rasterize();
    auto pixel = [&](int x) { return image->data() + 5 * image->stride() + x * 4; }; // BGRA
    EXPECT_GT(pixel(1)[2], 240);
    EXPECT_LT(pixel(1)[1], 20);
    EXPECT_GT(pixel(50)[1], 100);
    EXPECT_LT(pixel(50)[1], 155);
    EXPECT_GT(pixel(98)[1], 240);
}

TEST(Window, PicturesDecodeAtFirstDrawAndAreReleasedWhenDropped)
{
    // A 4 x 4 green PNG, written by the layer's own encoder.
    RasterImage green(4, 4, RasterImage::Format::Argb32);
    for (int i = 0; i < 16; ++i) {
        auto* d = green.data() + i * 4;
        d[0] = 0, d[1] = 255, d[2] = 0, d[3] = 255;
    }
    test_support::TempDir dir;
    ASSERT_TRUE(write_png(green, (dir.path() / "green.png").string()).has_value());
    std::string const written = dir.read("green.png");
    auto png = ImageBytes::create({ written.begin(), written.end() }, "png");
    std::string red = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' "
                      "height='10' fill='#ff0000'/></svg>";
    auto svg = ImageBytes::create({ red.begin(), red.end() }, "svg");

    HeadlessApp h({ 100, 50 }, 1, Shaper::Fake);
    bool draw = true;
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        auto root = div().size_full().flex_row().take();
        if (draw)
            root.child(img(png).size(px(40), px(40)).border(2, black())).child(img(svg).size(px(40), px(40)));
        return root;
    });
    ASSERT_TRUE(h.settle_pictures());
    std::size_t held = image_rasters_held();
    auto image = h.rasterize();
    auto pixel = [&](int x, int y) { return image->data() + y * image->stride() + x * 4; }; // BGRA
    EXPECT_EQ(pixel(20, 20)[1], 255);
    // The border is drawn over the picture.
    EXPECT_EQ(pixel(0, 20)[1], 0);
    EXPECT_EQ(pixel(20, 20)[2], 0);
    EXPECT_EQ(pixel(60, 20)[2], 255);
    EXPECT_EQ(pixel(60, 20)[1], 0);

    // Dropped: released at once, decoded again when drawn again.
    h.window().drop_image(*png);
    EXPECT_EQ(image_rasters_held(), held - 1);
    h.window().refresh();
    ASSERT_TRUE(h.settle_pictures());
    EXPECT_EQ(image_rasters_held(), held);
    // Bytes the app let go of take their rasters with them.
    draw = false;
    h.window().refresh();
    h.run_until_parked();
    png.reset();
    EXPECT_EQ(image_rasters_held(), held - 1);
}

// A picture kept on disk is drawn from its file, as the same bytes in memory are; one whose file
// cannot be read is a failed picture.
TEST(Window, APictureFromItsFileIsDrawnAsItsBytesAre)
{
    RasterImage blue(4, 4, RasterImage::Format::Argb32);
    for (int i = 0; i < 16; ++i) {
        auto* d = blue.data() + i * 4;
        d[0] = 255, d[1] = 0, d[2] = 0, d[3] = 255;
    }
    test_support::TempDir dir;
    auto path = (dir.path() / "blue.png").string();
    ASSERT_TRUE(write_png(blue, path).has_value());
    std::string const written = dir.read("blue.png");
    std::vector<std::uint8_t> bytes { written.begin(), written.end() };
    auto id = ImageBytes::identity(bytes);
    auto in_memory = ImageBytes::create(bytes, "png");
    auto on_disk = ImageBytes::of_file(path, "png", id ^ 1);
    auto gone = ImageBytes::of_file((dir.path() / "gone.png").string(), "png", id ^ 2);
    EXPECT_TRUE(on_disk->bytes.empty());

    HeadlessApp h({ 100, 50 }, 1, Shaper::Fake);
    ::testing::internal::CaptureStderr();
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div()
            .size_full()
            .flex_row()
            .child(img(in_memory).size(px(30), px(30)))
            .child(img(on_disk).size(px(30), px(30)))
            .child(img(gone).size(px(30), px(30)))
            .take();
    });
    ASSERT_TRUE(h.settle_pictures());
    h.window().refresh();
    h.run_until_parked();
    std::string err = ::testing::internal::GetCapturedStderr();
    auto image = h.rasterize();
    for (int y = 0; y < 30; ++y)
        EXPECT_EQ(std::memcmp(image->data() + y * image->stride(),
                      image->data() + y * image->stride() + 30 * 4, 30 * 4),
            0)
            << "row " << y;
    EXPECT_EQ(image->data()[15 * image->stride() + 45 * 4], 255); // blue, BGRA
    EXPECT_FALSE(picture_failed(*on_disk));
    EXPECT_TRUE(picture_failed(*gone));
    EXPECT_NE(err.find("gone.png"), std::string::npos) << err;
}

// A PNG of one-bit grey rows, all zero: tiny however large it claims to be.
std::vector<std::uint8_t> blank_png(unsigned width, unsigned height)
{
    auto be32 = [](std::vector<std::uint8_t>& v, unsigned x) {
        for (int shift = 24; shift >= 0; shift -= 8)
            v.push_back(std::uint8_t(x >> shift));
    };
    std::vector<std::uint8_t> png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    auto chunk = [&](char const* type, std::vector<std::uint8_t> const& data) {
        be32(png, unsigned(data.size()));
        std::vector<std::uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        png.insert(png.end(), typed.begin(), typed.end());
        be32(png, unsigned(crc32(0, typed.data(), unsigned(typed.size()))));
    };
    std::vector<std::uint8_t> header;
    be32(header, width);
    be32(header, height);
    header.insert(header.end(), { 1, 0, 0, 0, 0 });
    chunk("IHDR", header);
    std::vector<std::uint8_t> raw(((width + 7) / 8 + 1) * std::size_t(height), 0);
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> packed(n);
    compress2(packed.data(), &n, raw.data(), uLong(raw.size()), 9);
    packed.resize(n);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

TEST(Window, PicturesPastTheSizeLimitAreRefusedBeforeDecoding)
{
    struct Case {
        unsigned width, height;
        bool decoded;
    };
    Case const cases[] = {
        { 16384, 1, true },
        { 1, 16384, true },
        { 16385, 1, false },
        { 1, 16385, false },
        // 108 megapixels of PNG, each side within the limit: decoded whole, more memory than a
        // picture may take.
        { 12000, 9000, false },
    };
    for (auto const& c : cases) {
        auto png = blank_png(c.width, c.height);
        auto image = decode_image(png);
        EXPECT_EQ(image.has_value(), c.decoded) << c.width << " x " << c.height;
        if (image)
            EXPECT_EQ((*image)->width(), int(c.width));
        else
            EXPECT_NE(image.error().text().find("more than a picture may"), std::string::npos)
                << image.error().text();
    }
}

// Counts the reads of each asset; "icons/bad.svg" is not SVG, "icons/gone.svg" is missing.
struct CountingAssets final : AssetSource {
    mutable std::map<std::string, int> reads;
    std::string bad = "not svg at all";
    std::optional<std::span<std::uint8_t const>> load(std::string const& path) const override
    {
        ++reads[path];
        if (path == "icons/bad.svg")
            return std::span(reinterpret_cast<std::uint8_t const*>(bad.data()), bad.size());
        return std::nullopt;
    }
    std::vector<std::string> list(std::string const&) const override { return {}; }
};

TEST(Window, PicturesAndIconsThatFailAreTriedAndReportedOnce)
{
    auto assets = std::make_shared<CountingAssets>();
    HeadlessApp h({ 100, 50 }, 1, Shaper::Fake, assets);
    std::string junk = "\x89PNG but not really";
    auto broken = ImageBytes::create({ junk.begin(), junk.end() }, "png");
    ::testing::internal::CaptureStderr();
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div()
            .size_full()
            .flex_row()
            .child(img(broken).size(px(20), px(20)))
            .child(svg("icons/bad.svg").size(px(16)))
            .child(svg("icons/gone.svg").size(px(16)));
    });
    for (int frame = 0; frame < 3; ++frame) {
        h.window().refresh();
        EXPECT_TRUE(h.settle_pictures());
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    auto count = [&](std::string const& needle) {
        std::size_t n = 0;
        for (auto at = err.find(needle); at != std::string::npos; at = err.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("ui: picture:"), 1u) << err;
    EXPECT_EQ(count("icons/bad.svg"), 1u) << err;
    EXPECT_EQ(count("icons/gone.svg"), 1u) << err;
    EXPECT_EQ(assets->reads["icons/bad.svg"], 1);
    EXPECT_EQ(assets->reads["icons/gone.svg"], 1);
}

// A new raster is clear whatever the bytes it was given held before: the heap's small ones, and the
// large ones mapped of their own.
TEST(Window, ANewRasterIsClearWhereAnOldOneWasWritten)
{
    for (auto [w, h] : { std::pair { 4, 4 }, std::pair { 1280, 820 } }) {
        for (int round = 0; round < 3; ++round) {
            RasterImage img(w, h, RasterImage::Format::Argb32);
            auto n = std::size_t(img.stride()) * std::size_t(h);
            EXPECT_EQ(std::count(img.data(), img.data() + n, 0), std::ptrdiff_t(n)) << w << "x" << h;
            std::memset(img.data(), 0xff, n);
        }
    }
}

TEST(Window, ClickNeedsPressAndReleaseOnTheElement)
{
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    int clicks = 0;
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div().size_full().child(
            div().id("b").w(px(50)).h(px(20)).on_click([&](ClickEvent const&, Window&, App&) { ++clicks; }));
    });
    h.click({ 10, 10 });
    EXPECT_EQ(clicks, 1);
    h.mouse_down({ 10, 10 });
    h.mouse_move({ 100, 50 });
    h.mouse_up({ 100, 50 });
    EXPECT_EQ(clicks, 1);
}

TEST(Window, OccludingOverlayBlocksWhatIsBeneath)
{
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    int under = 0, over = 0;
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div()
            .size_full()
            .relative()
            .child(div().id("under").size_full().on_mouse_down(
                MouseButton::Left, [&](auto const&, Window&, App&) { ++under; }))
            .child(div()
                       .id("backdrop")
                       .absolute()
                       .inset(px(0))
                       .occlude()
                       .on_mouse_down(MouseButton::Left, [&](auto const&, Window&, App&) { ++over; }));
    });
    h.click({ 10, 10 });
    EXPECT_EQ(under, 0);
    EXPECT_EQ(over, 1);
}

TEST(Window, ScrollBoxTakesTheWheelUntilItCannotMove)
{
    HeadlessApp h({ 200, 100 }, 1, Shaper::Fake);
    ScrollHandle handle;
    int outer_wheels = 0;
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        auto list
            = div().id("box").w(px(100)).h(px(50)).flex_col().overflow_y_scroll().track_scroll(handle).take();
        for (int i = 0; i < 10; ++i)
            list.child(div().h(px(20)).flex_none());
        return div()
            .size_full()
            .on_scroll_wheel([&](auto const&, Window&, App&) { ++outer_wheels; })
            .child(std::move(list));
    });
    EXPECT_EQ(handle.max_offset().height, 150);
    h.scroll({ 10, 10 }, { 0, -100 });
    EXPECT_EQ(handle.offset().y, -100);
    h.scroll({ 10, 10 }, { 0, -100 });
    EXPECT_EQ(handle.offset().y, -150);
    EXPECT_EQ(outer_wheels, 0);
    h.scroll({ 10, 10 }, { 0, -100 });
    EXPECT_EQ(outer_wheels, 1);
    handle.scroll_to_item(2);
    h.window().refresh();
    h.run_until_parked();
    EXPECT_EQ(handle.offset().y, -40);
}

TEST(Window, WritesAPng)
{
    HeadlessApp h({ 120, 80 }, 2);
    open_fn_view(h, [](Window&, App&) -> AnyElement {
        return div()
            .size_full()
            .bg(rgb(0xeeeeee))
            .p(px(10))
            .child(
                div().rounded(8).border(2).border_color(rgb(0x3366ff)).bg(white()).p(px(6)).child("Hello"));
    });
    auto image = h.rasterize();
    EXPECT_EQ(image->width(), 240);
    EXPECT_EQ(image->height(), 160);
    test_support::TempDir dir;
    auto path = dir.path() / "window.png";
    ASSERT_TRUE(h.write_png(path.string()).has_value());
    EXPECT_GT(std::filesystem::file_size(path), 100u);
    auto texts = h.window().scene_text();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Hello");
    EXPECT_EQ(texts[0].origin, (Point { 18, 18 }));
}

} // namespace

namespace {

// The kept surface is redrawn only where entries changed, and ends up as a whole redraw would.
TEST(Window, OnlyWhatChangedIsRedrawnAndTheResultMatchesAWholeFrame)
{
    HeadlessApp h({ 300, 200 }, 1, Shaper::Pango);
    std::string label = "first";
    Hsla box = rgb(0x2563eb);
    open_fn_view(h, [&](Window&, App&) -> AnyElement {
        return div()
            .size_full()
            .flex_col()
            .gap(px(10))
            .p(px(10))
            .child(div().h(px(40)).bg(box).rounded(6).shadow(
                { BoxShadow { { 0, 2 }, 6, 0, hsla(0, 0, 0, 0.3f) } }))
            .child(div().text_size(px(14)).child(label))
            .child(div().h(px(30)).bg(rgb(0x10b981)));
    });
    auto& hw = h.headless_window();
    hw.raster();
    auto [first, total] = hw.last_damage();
    EXPECT_EQ(first, total);

    // Nothing changed: nothing is redrawn.
    h.window().refresh();
    h.run_until_parked();
    hw.raster();
    EXPECT_EQ(hw.last_damage().first, 0u);

    struct Case {
        char const* what;
        std::function<void()> change;
    };
    Case cases[] = {
        { "a text", [&] { label = "second, longer"; } },
        { "a colour", [&] { box = rgb(0xdb2777); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        h.window().refresh();
        h.run_until_parked();
        auto const& part = hw.raster();
        auto [drawn, all] = hw.last_damage();
        EXPECT_GT(drawn, 0u);
        EXPECT_LT(drawn * 3, all);
        CairoRenderer whole;
        auto const& full = whole.draw(h.window().scene(), h.window().viewport_size(), 1);
        ASSERT_EQ(part.stride(), full.stride());
        EXPECT_EQ(
            std::memcmp(part.data(), full.data(), std::size_t(full.stride()) * std::size_t(full.height())),
            0);
    }
}

// A text typed into or taken back at its end, in a rounded field that clips it, is redrawn from where it
// changed: each step ends up as a whole redraw would, whatever the script does to the glyphs before it
// (kerned pairs, ligatures, marks, joined letters, right to left, slanted glyphs), at each scale; a
// character typed into plain text redraws less than the text's whole box.
TEST(Window, ATextChangedAtItsEndIsRedrawnFromThereToTheSamePixels)
{
    struct Case {
        char const* what;
        std::string text;
        bool italic = false;
    };
    Case const cases[] = {
        { "plain text", "Typed into a field" },
        { "kerned pairs and ligatures", "AVAWAY To. ffi fl" },
        { "combining marks", "e\u0301a\u0308o\u0302" },
        { "joined letters", "\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645" },
        { "right to left", "\u05e9\u05dc\u05d5\u05dd abc" },
        { "slanted glyphs", "fjord ff", true },
    };
    for (float scale : { 1.f, 2.f })
        for (auto const& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", scale " << scale);
            HeadlessApp h({ 320, 80 }, scale, Shaper::Pango);
            std::string shown;
            open_fn_view(h, [&](Window&, App&) -> AnyElement {
                auto field = div()
                                 .m(px(10))
                                 .w(px(300))
                                 .px_(px(8))
                                 .py(px(4))
                                 .rounded(6)
                                 .border(1)
                                 .border_color(rgb(0x3b82f6))
                                 .bg(white())
                                 .overflow_hidden()
                                 .text_size(px(16))
                                 .take();
                if (c.italic)
                    (void)field.italic();
                return div().size_full().bg(rgb(0xf0f2f5)).child(std::move(field).child(shown));
            });
            auto& hw = h.headless_window();
            hw.raster();
            std::vector<std::string> steps;
            // Character by character up to the whole text, then back down to one.
            for (std::size_t i = 1; i <= c.text.size(); ++i)
                if (i == c.text.size() || (std::uint8_t(c.text[i]) & 0xc0) != 0x80)
                    steps.push_back(c.text.substr(0, i));
            for (std::size_t i = steps.size() - 1; i-- > 0;)
                steps.push_back(steps[i]);
            std::size_t whole_typed = 0; // what typing the last character redrew
            for (auto const& step : steps) {
                shown = step;
                h.window().refresh();
                h.run_until_parked();
                auto const& part = hw.raster();
                if (step == c.text)
                    whole_typed = hw.last_damage().first;
                CairoRenderer whole;
                auto const& full = whole.draw(h.window().scene(), h.window().viewport_size(), scale);
                ASSERT_EQ(part.stride(), full.stride());
                ASSERT_EQ(std::memcmp(part.data(), full.data(),
                              std::size_t(full.stride()) * std::size_t(full.height())),
                    0)
                    << step;
            }
            // A character's worth with the margins about it, where the text's whole box is over 140 px wide.
            if (std::string(c.what) == "plain text") {
                EXPECT_LT(whole_typed, std::size_t(60 * scale * 40 * scale));
            }
        }
}

// A frame drawn into pixels the renderer does not own (a window's own image) has the pixels of one drawn
// into an image of its own, whatever those pixels held before: whole at first and into other pixels,
// only what changed while they stay the same. A draw into its own image after them starts whole again;
// pixels its image is copied into carry on from it.
TEST(Window, AFrameDrawnIntoAnotherOnesPixelsMatchesOneDrawnIntoItsOwn)
{
    Bounds window { {}, { 120, 80 } };
    Bounds card { { 20.5f, 14 }, { 60, 30 } };
    Corners<float> r { 6, 6, 6, 6 };
    auto scene = [&](Hsla fill) {
        Scene s;
        s.push(Quad { window, rgb(0xf0f2f5), {}, {}, BorderStyle::Solid, {} }, window, 1);
        s.push(Shadow { card.offset({ 0, 2 }), r, 6, hsla(0, 0, 0, 0.3f) }, window, 1);
        s.push(Quad { card, fill, {}, {}, BorderStyle::Solid, r }, window, 1);
        return s;
    };
    for (float scale : { 1.f, 2.f }) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        auto [w, h] = CairoRenderer::device_size(window.size, scale);
        int stride = w * 4 + 64; // wider rows than the renderer's own
        std::vector<std::uint8_t> first(std::size_t(stride) * std::size_t(h), 0xab), second = first;
        CairoRenderer into;
        auto matches = [&](std::vector<std::uint8_t> const& pixels, Scene const& s) {
            CairoRenderer own;
            auto const& want = own.draw(s, window.size, scale, rgb(0xff0000));
            for (int y = 0; y < h; ++y)
                if (std::memcmp(pixels.data() + std::size_t(y) * std::size_t(stride),
                        want.data() + std::size_t(y) * std::size_t(want.stride()), std::size_t(w) * 4)
                    != 0)
                    return false;
            return true;
        };
        auto white_card = scene(white()), pink_card = scene(rgb(0xdb2777));
        into.draw(white_card, scale, { first.data(), w, h, stride }, rgb(0xff0000));
        EXPECT_EQ(into.image(), nullptr);
        EXPECT_EQ(into.last_damage().first, into.last_damage().second);
        EXPECT_TRUE(matches(first, white_card));

        into.draw(pink_card, scale, { first.data(), w, h, stride }, rgb(0xff0000));
        EXPECT_LT(into.last_damage().first, into.last_damage().second);
        EXPECT_TRUE(matches(first, pink_card));

        into.draw(pink_card, scale, { second.data(), w, h, stride }, rgb(0xff0000));
        EXPECT_EQ(into.last_damage().first, into.last_damage().second);
        EXPECT_TRUE(matches(second, pink_card));

        auto const& own = into.draw(white_card, window.size, scale, rgb(0xff0000));
        EXPECT_EQ(into.last_damage().first, into.last_damage().second);
        EXPECT_EQ(own.width(), w);

        // Pixels that take over from its own image hold its picture, and the next draw into them
        // redraws only what changed. Pixels of another size are refused, and nothing changes.
        std::vector<std::uint8_t> third(first.size(), 0xab);
        EXPECT_FALSE(into.adopt({ third.data(), w - 1, h, stride }));
        ASSERT_NE(into.image(), nullptr);
        ASSERT_TRUE(into.adopt({ third.data(), w, h, stride }));
        EXPECT_EQ(into.image(), nullptr);
        EXPECT_TRUE(matches(third, white_card));
        into.draw(pink_card, scale, { third.data(), w, h, stride }, rgb(0xff0000));
        EXPECT_LT(into.last_damage().first, into.last_damage().second);
        EXPECT_TRUE(matches(third, pink_card));
    }
    // An image made ahead is drawn whole.
    CairoRenderer ahead;
    ahead.reserve(window.size, 1);
    auto const& drawn = ahead.draw(scene(white()), window.size, 1, rgb(0xff0000));
    EXPECT_EQ(ahead.last_damage().first, ahead.last_damage().second);
    EXPECT_EQ(drawn.width(), 120);
}

// A picture parted into what its entries drew and what holds one box's colour alone: the parts tile
// it without overlapping, and every pixel of a fill is the colour sampled for it. A scene that does
// not start with an opaque box under all of it has no parts.
TEST(Window, APictureIsPartedIntoItsBoxesColoursAndWhatWasDrawnOverThem)
{
    Bounds window { {}, { 300, 200 } };
    Corners<float> r { 6, 6, 6, 6 };
    Scene s;
    s.push(Quad { window, rgb(0xfafafa), {}, {}, BorderStyle::Solid, {} }, window, 1);
    // A side bar of another colour, a card drawn over it, and a box of the bar's colour that
    // covers the card again (the card's cells are its colour once more).
    s.push(Quad { { {}, { 90, 200 } }, rgb(0xf0eeee), {}, {}, BorderStyle::Solid, {} }, window, 1);
    s.push(Quad { { { 10, 10 }, { 40, 40 } }, rgb(0x2563eb), {}, {}, BorderStyle::Solid, r }, window, 1);
    s.push(Quad { { { 0, 0 }, { 70, 70 } }, rgb(0xf0eeee), {}, {}, BorderStyle::Solid, {} }, window, 1);
    // The same colour again, rounded: nothing to send.
    s.push(Quad { { { 150, 20 }, { 100, 40 } }, rgb(0xfafafa), {}, {}, BorderStyle::Solid, r }, window, 1);
    s.push(Shadow { { { 20, 100 }, { 80, 40 } }, r, 8, hsla(0, 0, 0, 0.3f) }, window, 1);
    s.push(Quad { { { 20, 100 }, { 80, 40 } }, rgb(0x2563eb), {}, {}, BorderStyle::Solid, r }, window, 1);
    s.push(Quad { { { 190, 130 }, { 60, 30 } }, rgb(0xfafafa), Edges<float>::all(1), rgb(0x333333),
               BorderStyle::Solid, r },
        window, 1);
    // Of another colour with a border: its inside a fill, its border drawn.
    s.push(Quad { { { 110, 70 }, { 130, 50 } }, rgb(0xddeeff), Edges<float>::all(1), rgb(0x333333),
               BorderStyle::Solid, {} },
        window, 1);
    // Translucent: drawn, whatever its colour.
    s.push(
        Quad { { { 260, 0 }, { 40, 40 } }, hsla(0, 0, 1, 0.5f), {}, {}, BorderStyle::Solid, {} }, window, 1);
    CairoRenderer renderer;
    auto const& raster = renderer.draw(s, window.size, 1);
    auto parts = renderer.parts(s, 16);
    ASSERT_TRUE(parts);
    ASSERT_FALSE(parts->drawn.empty());
    auto pixel = [&](int x, int y) {
        std::uint32_t p = 0;
        std::memcpy(
            &p, raster.data() + std::size_t(y) * std::size_t(raster.stride()) + std::size_t(x) * 4, 4);
        return p;
    };
    std::vector<int> seen(std::size_t(raster.width()) * std::size_t(raster.height()), 0);
    auto tile = [&](std::vector<CairoRenderer::Rect> const& rects, std::optional<std::uint32_t> colour) {
        bool plain = true;
        for (auto const& p : rects)
            for (int y = p.y; y < p.y + p.h; ++y)
                for (int x = p.x; x < p.x + p.w; ++x) {
                    ++seen[std::size_t(y) * std::size_t(raster.width()) + std::size_t(x)];
                    plain = plain && (!colour || pixel(x, y) == *colour);
                }
        return plain;
    };
    std::set<std::uint32_t> colours;
    for (auto const& f : parts->fills) {
        std::uint32_t c = pixel(f.sample_x, f.sample_y);
        colours.insert(c);
        EXPECT_TRUE(tile(f.rects, c)) << std::hex << c;
    }
    tile(parts->drawn, std::nullopt);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
    // The window's, the bar's, the second card's and the bordered box's inside; the translucent box
    // shows what is under it.
    EXPECT_EQ(colours,
        (std::set<std::uint32_t> { pixel(5, 190), pixel(280, 190), pixel(60, 120), pixel(175, 95) }));
    EXPECT_EQ(pixel(20, 20), pixel(5, 190)); // the first card covered again
    // The drawn parts hold the card, its shadow and the bordered boxes' borders, a small share.
    std::size_t drawn = 0;
    for (auto const& p : parts->drawn)
        drawn += std::size_t(p.w) * std::size_t(p.h);
    EXPECT_LT(drawn * 2, seen.size());

    Scene card_first;
    card_first.push(
        Quad { { { 20, 100 }, { 80, 40 } }, rgb(0x2563eb), {}, {}, BorderStyle::Solid, r }, window, 1);
    renderer.draw(card_first, window.size, 1);
    EXPECT_FALSE(renderer.parts(card_first, 32));
}

// What an opaque box paints over is not drawn first: a window's background over the clear colour, a
// shadow's inside under the box it belongs to. The pixels are those of drawing both, at each scale and
// in a part redrawn.
TEST(Window, WhatAnOpaqueBoxCoversIsLeftUndrawnToTheSamePixels)
{
    Bounds window { {}, { 240, 160 } };
    auto quad = [](Bounds b, Hsla bg, float radius) {
        Quad q { b, bg, {}, {}, BorderStyle::Solid, {} };
        q.radii = { radius, radius, radius, radius };
        return q;
    };
    auto shadowed = [&](Scene& s, Bounds b, Hsla bg, float radius, bool spacer) {
        Corners<float> r { radius, radius, radius, radius };
        s.push(Shadow { b.offset({ 0, 2 }), r, 6, hsla(0, 0, 0, 0.3f) }, window, 1);
        s.push(Shadow { b.offset({ 0, 1 }), r, 2, hsla(0, 0, 0, 0.2f) }, window, 1);
        // An entry between the shadows and their box: the box no longer hides them.
        if (spacer)
            s.push(
                Quad { { { 0, 0 }, { 0, 0 } }, hsla(0, 0, 0, 0), {}, {}, BorderStyle::Solid, {} }, window, 1);
        s.push(quad(b, bg, radius), window, 1);
    };
    auto scene
        = [&](bool spacer, Hsla bg, Hsla last = rgb(0x10b981), Hsla top = white(), Hsla dot = rgb(0xf59e0b)) {
              Scene s;
              if (spacer)
                  s.push(Quad { { { 0, 0 }, { 0, 0 } }, hsla(0, 0, 0, 0), {}, {}, BorderStyle::Solid, {} },
                      window, 1);
              s.push(quad(window, bg, 0), window, 1);
              shadowed(s, { { 20.5f, 14 }, { 120, 60 } }, top, 10, spacer);
              // The first box has a border, and a dot inside it that a part redrawn lies within.
              auto edged = std::get<Quad>(s.entries().back().primitive);
              edged.background = hsla(0, 0, 0, 0);
              edged.border_widths = { 1.5f, 1.5f, 1.5f, 1.5f };
              edged.border_color = rgb(0x1f2328).opacity(0.7f);
              s.push(edged, window, 1);
              s.push(quad({ { 60, 36 }, { 12, 12 } }, dot, 0), window, 1);
              s.push(quad({ { 23, 17 }, { 3, 3 } }, dot, 0), window, 1); // in its rounded corner
              s.push(quad({ { 23, 50 }, { 3, 3 } }, dot, 0), window, 1); // beside its border
              shadowed(s, { { 30, 90 }, { 90, 50 } }, rgb(0x2563eb).opacity(0.5f), 6, spacer);
              shadowed(s, { { 150, 20 }, { 70, 120 } }, last, 0, spacer);
              return s;
          };
    auto same = [](RasterImage const& a, RasterImage const& b) {
        return a.stride() == b.stride() && a.height() == b.height()
            && std::memcmp(a.data(), b.data(), std::size_t(a.stride()) * std::size_t(a.height())) == 0;
    };
    for (float scale : { 1.f, 2.f }) {
        for (Hsla bg : { rgb(0xf0f2f5), rgb(0xf0f2f5).opacity(0.6f) }) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << ", background alpha " << bg.a);
            CairoRenderer plain, skipping;
            auto const& drawn = plain.draw(scene(true, bg), window.size, scale, rgb(0xff0000));
            auto const& left = skipping.draw(scene(false, bg), window.size, scale, rgb(0xff0000));
            EXPECT_TRUE(same(drawn, left));
            // Parts redrawn: the last box changes colour, then the first too (two rectangles apart), then
            // both change back.
            skipping.draw(scene(false, bg, rgb(0xdb2777)), window.size, scale, rgb(0xff0000));
            EXPECT_GT(skipping.last_damage().first, 0u);
            EXPECT_LT(skipping.last_damage().first, skipping.last_damage().second);
            skipping.draw(scene(false, bg, rgb(0xdb2777), rgb(0xfef08a)), window.size, scale, rgb(0xff0000));
            EXPECT_EQ(skipping.damage().size(), 1u);
            auto const& back = skipping.draw(scene(false, bg), window.size, scale, rgb(0xff0000));
            EXPECT_EQ(skipping.damage().size(), 2u);
            EXPECT_TRUE(same(drawn, back));
            // Parts inside the first box: clear of its corners and border, in a corner, beside the border.
            skipping.draw(
                scene(false, bg, rgb(0x10b981), white(), rgb(0x7c3aed)), window.size, scale, rgb(0xff0000));
            auto const& dot_back = skipping.draw(scene(false, bg), window.size, scale, rgb(0xff0000));
            EXPECT_EQ(skipping.damage().size(), 3u);
            EXPECT_TRUE(same(drawn, dot_back));
        }
    }
}

// A small part redrawn among many cards, most of them carried from the frame before: each card is a
// rounded box at a fraction of a pixel, a translucent strip across it and an opaque box inside that, in
// which a dot moves from card to card; the card holding the dot shows a note over the cards at the bottom,
// entries more that move those after it. Where the dot was and is, its box hides most of the card
// beneath, which is drawn around it; the pixels are those of the same scene drawn whole.
TEST(Window, APartRedrawnAmongManyCarriedEntriesMatchesTheSceneDrawnWhole)
{
    Bounds window { {}, { 480, 320 } };
    constexpr int cards = 40; // in rows of eight
    auto box = [](Bounds b, Hsla bg, float radius, float border = 0) {
        return Quad { b, bg, Edges<float>::all(border), rgb(0x333333), BorderStyle::Solid,
            { radius, radius, radius, radius } };
    };
    // A card's entries: five, and the note's twenty where it holds the dot.
    auto card = [&](Scene& s, int c, int dot_at) {
        float x = 6 + float(c % 8) * 59, y = 4.6f + float(c / 8) * 63;
        s.push(box({ { x, y }, { 55, 58.3f } }, white(), 10, 1), window, 1);
        s.push(box({ { x + 2, y + 3 }, { 51, 8 } }, hsla(210, 0.5f, 0.5f, 0.4f), 0), window, 1);
        s.push(box({ { x + 4, y + 9.9f }, { 47, 40.2f } }, rgb(0xf0f2f5), 6, 1), window, 1);
        s.push(box({ { x + 6, y + 12.4f }, { 43, 3 } }, hsla(30, 0.8f, 0.5f, 0.5f), 0), window, 1);
        // None shows where the dot is not, each card's its own.
        Bounds dot { { x + 8 + float(dot_at % 5) * 7, y + 20 }, { 5, 5 } };
        s.push(box(dot_at < 0 ? Bounds { dot.origin, {} } : dot, rgb(0x7c3aed), 0), window, 1);
        for (int k = 0; dot_at >= 0 && k < 20; ++k)
            s.push(box({ { float(c * 11 % 400 + k * 4), 296.5f }, { 3, 14 } }, rgb(0x10b981), 1), window, 1);
    };
    auto same = [](RasterImage const& a, RasterImage const& b) {
        return a.stride() == b.stride() && a.height() == b.height()
            && std::memcmp(a.data(), b.data(), std::size_t(a.stride()) * std::size_t(a.height())) == 0;
    };
    CairoRenderer renderer;
    Scene last;
    std::vector<std::size_t> starts; // of each card's entries in the scene drawn last
    int was = -1;
    for (int f = 0; f < 40; ++f) {
        int const at = f * 17 % cards; // the card the dot is in
        Scene s;
        s.push(Quad { window, rgb(0xe5e7eb), {}, {}, BorderStyle::Solid, {} }, window, 1);
        std::vector<std::size_t> next;
        for (int c = 0; c < cards; ++c) {
            next.push_back(s.size());
            if (f == 0 || c == at || c == was)
                card(s, c, c == at ? f : -1);
            else
                s.carry(last, starts[std::size_t(c)], starts[std::size_t(c)] + 5, 1);
        }
        SCOPED_TRACE(::testing::Message() << "frame " << f);
        auto const& part = renderer.draw(s, window.size, 1);
        if (f > 0) {
            EXPECT_GT(renderer.last_damage().first, 0u);
            EXPECT_LT(renderer.last_damage().first * 20, renderer.last_damage().second);
        }
        CairoRenderer whole;
        EXPECT_TRUE(same(part, whole.draw(s, window.size, 1)));
        last = std::move(s);
        starts = std::move(next);
        was = at;
    }
}

// A large box that later opaque boxes lie over is drawn only where it shows: a window's background on
// whole pixels under cards, a rounded, bordered card at a fraction of a pixel under a box inside it,
// with translucent ones between. The pixels are those of the same boxes each drawn whole by cairo (given
// as gradients of one colour, which hide nothing), at each scale, whole and in a part redrawn; rounded
// boxes, written straight, may mix a pixel of their edge one level apart from cairo's.
TEST(Window, WhatLaterBoxesCoverOfALargeBoxIsLeftUndrawnToTheSamePixels)
{
    Bounds window { {}, { 400, 300 } };
    auto scene = [&](bool by_cairo, Hsla inner) {
        auto box = [&](Bounds b, Hsla c, float radius, float border = 0) {
            Quad q { b, c, Edges<float>::all(border), rgb(0x333333), BorderStyle::Solid,
                { radius, radius, radius, radius } };
            if (by_cairo)
                q.gradient = Gradient { c, c };
            return q;
        };
        Scene s;
        // The background reaches far past the window, as a long page's does.
        s.push(box({ { 0, -100000 }, { 400, 100300 } }, rgb(0xf0f2f5), 0), window, 1);
        s.push(box({ { 20.5f, 14.25f }, { 250, 180 } }, white(), 10, 1), window, 1);
        s.push(
            Quad { { { 10, 10 }, { 380, 40 } }, hsla(210, 0.5f, 0.5f, 0.3f), {}, {}, BorderStyle::Solid, {} },
            window, 1);
        s.push(box({ { 30.5f, 40 }, { 200, 120 } }, inner, 6), window, 1);
        s.push(box({ { 280, 20 }, { 110, 260 } }, rgb(0x10b981), 0), window, 1);
        s.push(box({ { 0, 200 }, { 300, 100 } }, rgb(0x2563eb), 0), window, 1);
        // Narrow and tall, with a thick border.
        s.push(box({ { 300.25f, 30.75f }, { 70, 240 } }, rgb(0xfafafa), 12, 3), window, 1);
        s.push(Quad { { { 150, 150 }, { 200, 60 } }, hsla(0, 0, 0, 0.25f), Edges<float>::all(2),
                   rgb(0xf59e0b), BorderStyle::Solid, { 8, 8, 8, 8 } },
            window, 1);
        return s;
    };
    auto same = [](RasterImage const& a, RasterImage const& b) {
        if (a.stride() != b.stride() || a.height() != b.height())
            return false;
        for (std::size_t i = 0; i < std::size_t(a.stride()) * std::size_t(a.height()); ++i)
            if (std::abs(int(a.data()[i]) - int(b.data()[i])) > 1)
                return false;
        return true;
    };
    for (float scale : { 1.f, 1.5f, 2.f }) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        CairoRenderer by_cairo, renderer;
        auto const& want = by_cairo.draw(scene(true, rgb(0xfef08a)), window.size, scale);
        EXPECT_TRUE(same(want, renderer.draw(scene(false, rgb(0xfef08a)), window.size, scale)));
        // The box inside the card changes colour and back: the part redrawn holds it and the card.
        renderer.draw(scene(false, rgb(0x7c3aed)), window.size, scale);
        EXPECT_LT(renderer.last_damage().first, renderer.last_damage().second);
        EXPECT_TRUE(same(want, renderer.draw(scene(false, rgb(0xfef08a)), window.size, scale)));
    }
}

TEST(Window, AScreenshotShowsTheLastFrame)
{
    HeadlessApp h({ 40, 30 }, 2, Shaper::Fake);
    open_fn_view(h, [](Window&, App&) -> AnyElement { return div().size_full().bg(rgb(0xff0000)); });
    auto shot = h.window().screenshot();
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ((*shot)->width(), 80);
    EXPECT_EQ((*shot)->height(), 60);
    EXPECT_EQ((*shot)->data()[30 * (*shot)->stride() + 40 * 4 + 2], 255); // BGRA
}

} // namespace

namespace {

// A frame shapes each new text as few times as its layout needs: a paragraph in a row once unwrapped (its
// max-content width and widest word) and once at its width, never at its min-content width; a label that
// fits once. Rows of a list entering the view pay this, so it bounds a scrolled frame's cost.
TEST(Window, ANewParagraphIsShapedOnceUnwrappedAndOnceAtItsWidth)
{
    std::string paragraph;
    for (int i = 0; i < 60; ++i)
        paragraph += "word" + std::to_string(i) + " ";
    for (auto shaper : { Shaper::Fake, Shaper::Pango }) {
        HeadlessApp h({ 400, 600 }, 1, shaper);
        auto& ts = h.app().text_system();
        auto before = ts.lines_shaped();
        open_fn_view(h, [&](Window&, App&) -> AnyElement {
            auto col = div().size_full().flex_col().gap(px(4)).take();
            for (int i = 0; i < 3; ++i) {
                col.child(div().text_size(px(12)).child("Message " + std::to_string(i)));
                col.child(div()
                              .id("p" + std::to_string(i))
                              .line_height(1.4f)
                              .child(std::to_string(i) + ": " + paragraph));
            }
            return col;
        });
        h.run_until_parked();
        EXPECT_EQ(ts.lines_shaped() - before, 3u * 2 + 3u) << int(shaper);
        // The paragraphs did wrap: several rows each.
        auto p = h.window().bounds_for_id("p0");
        ASSERT_TRUE(p);
        EXPECT_GT(p->size.height, 16 * 1.4f * 3) << int(shaper);
    }
}

TEST(WindowDeathTest, ARefreshFromAnotherThreadAbortsWithASentence)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HeadlessApp h({ 50, 50 }, 1, Shaper::Fake);
    open_fn_view(h, [](Window&, App&) -> AnyElement { return div().size_full(); });
    EXPECT_DEATH(std::thread([&] { h.window().refresh(); }).join(),
        "Window::refresh was called from a thread other than the UI thread");
}

} // namespace
