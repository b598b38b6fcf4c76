#include <ui/box_pixels.hpp>

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using ui::BoxPixels;
using ui::Corners;
using ui::RoundedShape;

constexpr int W = 160, H = 120;

// An image with a background that is not one colour, so that what is blended over it shows.
struct Image {
    std::vector<std::uint32_t> px = std::vector<std::uint32_t>(W * H);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(px.data()), CAIRO_FORMAT_ARGB32, W, H, W * 4);
    Image()
    {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                px[y * W + x] = ((x / 7 + y / 5) % 2) ? 0xff3060a0u : 0xffe0d0c0u;
    }
    ~Image() { cairo_surface_destroy(surface); }
    Image(Image const&) = delete;
    std::uint32_t at(int x, int y) const { return px[y * W + x]; }
};

// The shape as cairo fills it.
void cairo_fill_shape(Image& img, RoundedShape const& s, ui::Hsla colour)
{
    cairo_t* cr = cairo_create(img.surface);
    auto c = ui::to_rgba(colour);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    ui::rounded_box_path(cr, s.left, s.top, s.right, s.bottom, s.radii);
    if (s.ring && s.inner_right > s.inner_left && s.inner_bottom > s.inner_top) {
        ui::rounded_box_path(cr, s.inner_left, s.inner_top, s.inner_right, s.inner_bottom, s.inner_radii);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(img.surface);
}

int difference(std::uint32_t a, std::uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return most;
}

RoundedShape box(double l, double t, double r, double b, Corners<float> radii)
{
    RoundedShape s;
    s.left = l, s.top = t, s.right = r, s.bottom = b, s.radii = radii;
    return s;
}

RoundedShape ring(RoundedShape s, double border, Corners<float> inner_radii)
{
    s.ring = true;
    s.inner_left = s.left + border, s.inner_top = s.top + border;
    s.inner_right = s.right - border, s.inner_bottom = s.bottom - border;
    s.inner_radii = inner_radii;
    return s;
}

// Boxes and rings at fractions of a pixel, with equal and unequal corners, a pill, a border as thick as a
// corner, in opaque and translucent colours: each pixel within one level of cairo's own fill of the path.
TEST(BoxPixels, RoundedBoxesAndRingsAreCairosFillOfTheirPath)
{
    auto all = [](float r) { return Corners<float>::all(r); };
    struct Case {
        char const* name;
        RoundedShape shape;
    } cases[] = {
        { "whole pixels", box(10, 10, 150, 110, all(10)) },
        { "fractions", box(10.3, 9.6, 149.55, 100.9, all(10)) },
        { "unequal corners", box(12.25, 8.75, 140.5, 112.3, { 0, 16, 3.5, 16 }) },
        { "pill", box(20.3, 50.3, 130.8, 71.9, all(10.8f)) },
        { "short and wide", box(5.5, 40.2, 155.1, 52.7, all(6)) },
        { "ring", ring(box(16, 54.3, 150, 110.8, all(10)), 1, all(9)) },
        { "thick ring", ring(box(30.25, 10.75, 100.25, 115.75, all(12)), 3, all(9)) },
        { "ring at fractions of a border", ring(box(8.4, 8.4, 120.6, 90.2, all(7.5f)), 1.5, all(6)) },
        { "ring without an inside", ring(box(40, 20, 60, 40, all(4)), 12, all(0)) },
    };
    ui::Hsla colours[] = { ui::rgb(0x10b981), ui::hsla(210, 0.5f, 0.5f, 0.3f), ui::hsla(0, 0, 0, 0.25f) };
    Image const untouched;
    for (auto const& c : cases)
        for (auto colour : colours) {
            SCOPED_TRACE(::testing::Message() << c.name << ", alpha " << colour.a);
            Image mine, theirs;
            BoxPixels boxes;
            ASSERT_TRUE(boxes.fill(mine.surface, c.shape, colour, { 0, 0, W, H }, nullptr));
            cairo_fill_shape(theirs, c.shape, colour);
            int most = 0, changed = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    most = std::max(most, difference(mine.at(x, y), theirs.at(x, y)));
                    changed += theirs.at(x, y) != untouched.at(x, y);
                }
            EXPECT_LE(most, 1);
            EXPECT_GT(changed, 0);
        }
}

// Nothing outside the limit is written, and inside it the pixels are those of the whole box; the hole's
// pixels may be left, the rest are the whole box's. A box with no columns between its ends is left to
// the caller, untouched.
TEST(BoxPixels, WritesOnlyWithinItsLimitAndMayLeaveTheHole)
{
    auto shape = ring(box(10.3, 9.6, 149.55, 100.9, Corners<float>::all(10)), 2, Corners<float>::all(8));
    auto colour = ui::rgb(0x7c3aed);
    Image whole, holed;
    BoxPixels boxes;
    ASSERT_TRUE(boxes.fill(whole.surface, shape, colour, { 0, 0, W, H }, nullptr));
    // One across an end, one between the ends (as a few characters redrawn in a wide field), one that
    // takes in the top and bottom rows' partial coverage.
    BoxPixels::Area const limits[] = { { 5, 30, 60, 50 }, { 40, 20, 30, 40 }, { 60, 0, 13, H } };
    Image untouched;
    for (auto const& limit : limits) {
        Image limited;
        ASSERT_TRUE(boxes.fill(limited.surface, shape, colour, limit, nullptr));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                bool in_limit
                    = x >= limit.x && x < limit.x + limit.w && y >= limit.y && y < limit.y + limit.h;
                ASSERT_EQ(limited.at(x, y), in_limit ? whole.at(x, y) : untouched.at(x, y))
                    << limit.x << ": " << x << "," << y;
            }
    }
    auto filled = box(10.3, 9.6, 149.55, 100.9, Corners<float>::all(10));
    BoxPixels::Area hole { 40, 30, 50, 40 };
    Image filled_whole;
    ASSERT_TRUE(boxes.fill(filled_whole.surface, filled, colour, { 0, 0, W, H }, nullptr));
    ASSERT_TRUE(boxes.fill(holed.surface, filled, colour, { 0, 0, W, H }, &hole));
    bool any_left = false;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool in_hole = x >= hole.x && x < hole.x + hole.w && y >= hole.y && y < hole.y + hole.h;
            if (!in_hole) {
                ASSERT_EQ(holed.at(x, y), filled_whole.at(x, y)) << x << "," << y;
            }
            any_left = any_left || (in_hole && holed.at(x, y) == untouched.at(x, y));
        }
    EXPECT_TRUE(any_left);

    Image narrow;
    EXPECT_FALSE(boxes.fill(
        narrow.surface, box(10, 10, 30, 30, Corners<float>::all(10)), colour, { 0, 0, W, H }, nullptr));
    EXPECT_EQ(narrow.px, untouched.px);
}

// A rectangle painted straight is cairo's paint of it, opaque or translucent, at every width about the
// four pixels written at a time, and nothing beside it changes.
TEST(BoxPixels, RectanglesOfEveryWidthAreCairosPaint)
{
    for (auto colour : { ui::rgb(0x10b981), ui::hsla(210, 0.5f, 0.5f, 0.3f) })
        for (int w = 1; w <= 19; ++w) {
            SCOPED_TRACE(::testing::Message() << w << " wide, alpha " << colour.a);
            Image mine, theirs;
            BoxPixels boxes;
            boxes.fill(mine.surface, { 3, 5, w, 7 }, colour);
            cairo_t* cr = cairo_create(theirs.surface);
            auto c = ui::to_rgba(colour);
            cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
            cairo_rectangle(cr, 3, 5, w, 7);
            cairo_fill(cr);
            cairo_destroy(cr);
            cairo_surface_flush(theirs.surface);
            EXPECT_EQ(mine.px, theirs.px);
        }
}

// A small rectangle at fractions of a pixel is cairo's own fill of it, clipped as cairo is, whether it
// is drawn or written again from the one kept: at the same fractions a few pixels away, over other pixels
// (the kept one is not theirs), in another colour, and cut by the limit. A large one is left to cairo.
TEST(BoxPixels, SmallRectanglesAreCairosFillWhereverTheyAreWrittenAgain)
{
    struct Case {
        char const* name;
        ui::Bounds box;
        BoxPixels::Area limit;
        ui::Hsla colour;
    };
    auto caret = [](float x, float y) { return ui::Bounds { { x, y }, { 1.5f, 14.2f } }; };
    auto const blue = ui::rgb(0x3b82f6);
    Case const cases[] = {
        { "caret", caret(20, 30.9f), { 0, 0, W, H }, blue },
        { "the same further on", caret(29, 30.9f), { 0, 0, W, H }, blue },
        { "the same over other pixels", caret(23, 30.9f), { 0, 0, W, H }, blue },
        { "the same lower", caret(20, 41.9f), { 0, 0, W, H }, blue },
        { "at other fractions", caret(20.25f, 30.3f), { 0, 0, W, H }, blue },
        { "translucent", caret(20, 30.9f), { 0, 0, W, H }, ui::hsla(210, 0.5f, 0.5f, 0.3f) },
        { "cut by the limit", caret(20, 30.9f), { 0, 36, W, 5 }, blue },
        { "beside the limit", caret(20, 30.9f), { 40, 0, 10, H }, blue },
        { "a dot", { { 50.6f, 60.3f }, { 0.6f, 0.5f } }, { 0, 0, W, H }, blue },
    };
    BoxPixels boxes;
    for (int pass = 0; pass < 2; ++pass)
        for (auto const& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", pass " << pass);
            Image mine, theirs;
            auto draw = [&](Image& img, auto&& fill) {
                cairo_t* cr = cairo_create(img.surface);
                cairo_rectangle(cr, c.limit.x, c.limit.y, c.limit.w, c.limit.h);
                cairo_clip(cr);
                fill(cr);
                cairo_destroy(cr);
                cairo_surface_flush(img.surface);
            };
            draw(mine, [&](cairo_t* cr) {
                ASSERT_TRUE(boxes.fill_small(cr, mine.surface, c.box, 1, c.colour, c.limit));
            });
            draw(theirs, [&](cairo_t* cr) {
                auto rgba = ui::to_rgba(c.colour);
                cairo_set_source_rgba(cr, rgba.r, rgba.g, rgba.b, rgba.a);
                cairo_rectangle(cr, c.box.left(), c.box.top(), c.box.size.width, c.box.size.height);
                cairo_fill(cr);
            });
            EXPECT_EQ(mine.px, theirs.px);
        }
    Image large;
    Image const untouched;
    cairo_t* cr = cairo_create(large.surface);
    EXPECT_FALSE(
        boxes.fill_small(cr, large.surface, { { 10.5f, 10.5f }, { 20, 20 } }, 1, blue, { 0, 0, W, H }));
    cairo_destroy(cr);
    EXPECT_EQ(large.px, untouched.px);
}

// A mask composited unscaled is cairo's own composite of it, clipped as cairo is: at whole pixels and at
// halves, quarters and finer fractions (where cairo samples it bilinearly), over the surface's edges, in
// opaque and translucent colours, cut by the limit; at a fraction 16.16 cannot hold it is left to cairo.
TEST(BoxPixels, MasksAreCairosCompositeOfThemAtEachFraction)
{
    // Masks of random bytes, with runs of 0 and 255 as an icon's, of sizes from one pixel on.
    std::uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    struct Made {
        int width, height, stride;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Made> masks;
    for (auto [w, h] : { std::pair { 1, 1 }, { 2, 3 }, { 16, 16 }, { 17, 13 }, { 30, 7 } }) {
        int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
        Made m { w, h, stride, std::vector<std::uint8_t>(std::size_t(stride * h)) };
        for (auto& b : m.bytes)
            b = std::uint8_t(next() % 3 == 0 ? 0 : next() % 3 == 0 ? 255 : next() & 255);
        masks.push_back(std::move(m));
    }
    BoxPixels boxes;
    // Placed by its centre, as the renderer places a sprite, and composited by cairo there.
    auto check = [&](Made const& m, float left, float top, ui::Hsla colour, BoxPixels::Area limit) {
        SCOPED_TRACE(::testing::Message() << m.width << " x " << m.height << " at " << left << ", " << top
                                          << " within " << limit.x << ", " << limit.y);
        Image mine, theirs;
        float cx = left + float(m.width) / 2, cy = top + float(m.height) / 2;
        ASSERT_TRUE(boxes.mask(mine.surface, m.bytes.data(), m.width, m.height, m.stride,
            double(cx) - m.width / 2.0, double(cy) - m.height / 2.0, colour, limit));
        cairo_surface_t* ms = cairo_image_surface_create_for_data(
            const_cast<std::uint8_t*>(m.bytes.data()), CAIRO_FORMAT_A8, m.width, m.height, m.stride);
        cairo_t* cr = cairo_create(theirs.surface);
        cairo_rectangle(cr, limit.x, limit.y, limit.w, limit.h);
        cairo_clip(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, 1, 1);
        auto rgba = ui::to_rgba(colour);
        cairo_set_source_rgba(cr, rgba.r, rgba.g, rgba.b, rgba.a);
        cairo_mask_surface(cr, ms, -m.width / 2.0, -m.height / 2.0);
        cairo_destroy(cr);
        cairo_surface_destroy(ms);
        cairo_surface_flush(theirs.surface);
        EXPECT_TRUE(mine.px == theirs.px);
    };
    auto const blue = ui::rgb(0x3b82f6);
    ui::Hsla const colours[]
        = { blue, ui::hsla(210, 0.5f, 0.5f, 0.3f), ui::hsla(0, 0, 0, 1), ui::hsla(40, 1, 0.5f, 0) };
    float const lefts[]
        = { 20, 20.5f, 20.25f, 33.75f, 21.125f, 40.0078125f, 21.00390625f, 60.0029296875f, -3.5f, 150.25f };
    float const tops[] = { 20.5f, 20.25f, 20, 60.0029296875f, -3.5f, 110.5f };
    BoxPixels::Area const limits[] = { { 0, 0, W, H }, { 25, 22, 9, 6 } };
    for (auto const& m : masks)
        for (float left : lefts)
            for (float top : tops)
                for (auto const& colour : colours)
                    for (auto const& limit : limits)
                        check(m, left, top, colour, limit);
    Image untouched, drawn;
    EXPECT_FALSE(
        boxes.mask(drawn.surface, masks[2].bytes.data(), 16, 16, masks[2].stride, 20.3, 20, blue, limits[0]));
    EXPECT_EQ(drawn.px, untouched.px);
}

}
