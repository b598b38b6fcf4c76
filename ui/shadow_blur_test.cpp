#include <ui/box_pixels.hpp>
#include <ui/shadow_blur.hpp>

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Mask {
    int width, height, stride;
    std::vector<std::uint8_t> bytes;
    Mask(int w, int h)
        : width(w)
        , height(h)
        , stride(cairo_format_stride_for_width(CAIRO_FORMAT_A8, w))
        , bytes(std::size_t(stride) * std::size_t(h))
    {
    }
    ui::MaskPixels pixels() { return { bytes.data(), width, height, stride }; }
    std::uint8_t& at(int x, int y) { return bytes[std::size_t(y) * std::size_t(stride) + std::size_t(x)]; }
};

// Both blurs of the same mask, pixel by pixel (the padding past each row's width is no pixel).
void expect_same_blur(Mask const& mask, int radius, char const* what)
{
    Mask plain = mask, shortened = mask;
    ui::box_blur(plain.pixels(), radius);
    ui::blur_shadow_mask(shortened.pixels(), radius);
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            if (plain.at(x, y) != shortened.at(x, y)) {
                ADD_FAILURE() << what << ": " << mask.width << " x " << mask.height << ", radius " << radius
                              << ", differs first at " << x << ", " << y;
                return;
            }
}

// A shadow's mask as the renderer makes it: a rounded box `pad` pixels inside, its size fractional.
Mask shadow_mask(double w, double h, ui::Corners<float> radii, int pad)
{
    Mask m(int(std::ceil(w)) + 2 * pad, int(std::ceil(h)) + 2 * pad);
    cairo_surface_t* s
        = cairo_image_surface_create_for_data(m.bytes.data(), CAIRO_FORMAT_A8, m.width, m.height, m.stride);
    cairo_t* cr = cairo_create(s);
    ui::rounded_box_path(cr, pad, pad, pad + w, pad + h, radii);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    return m;
}

TEST(ShadowBlur, RoundedBoxesBlurAsTheWholeMask)
{
    struct Case {
        double w, h;
        ui::Corners<float> radii;
        int pad;
    };
    Case const cases[] = {
        { 800, 120.5, { 12, 12, 12, 12 }, 24 }, // a card: long runs both ways
        { 640.25, 48, { 24, 24, 24, 24 }, 6 }, // a pill
        { 300, 300, { 0, 0, 0, 0 }, 70 }, // square corners, a wide blur
        { 220.75, 90.5, { 3, 18, 0, 40 }, 8 }, // each corner its own
        { 30, 30, { 15, 15, 15, 15 }, 12 }, // runs shorter than the reach: blurred whole
        { 1.5, 400, { 0, 0, 0, 0 }, 2 }, // one column across, a long run down
        { 900, 2, { 1, 1, 1, 1 }, 3 },
    };
    for (auto const& c : cases) {
        Mask m = shadow_mask(c.w, c.h, c.radii, c.pad);
        for (int radius : { 1, 2, std::max(1, c.pad / 2), c.pad })
            expect_same_blur(m, radius, "a rounded box");
    }
}

// Random masks made with runs of alike rows and columns anywhere, at the edges too, and of any length
// around the blur's reach.
TEST(ShadowBlur, RunsAnywhereBlurAsTheWholeMask)
{
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        int radius = 1 + int(random() % 6);
        int bw = 1 + int(random() % 12), bh = 1 + int(random() % 12);
        int row = int(random() % unsigned(bh)), column = int(random() % unsigned(bw));
        int more_rows = int(random() % unsigned(8 * radius + 4)),
            more_columns = int(random() % unsigned(8 * radius + 4));
        Mask m(bw + more_columns, bh + more_rows);
        bool flat = random() % 4 == 0; // the whole of it one value
        std::vector<std::uint8_t> base(std::size_t(bw * bh));
        for (auto& b : base)
            b = flat ? 200 : std::uint8_t(random() % 4 == 0 ? random() : (random() % 2) * 255);
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                int by = y <= row ? y : y <= row + more_rows ? row : y - more_rows;
                int bx = x <= column ? x : x <= column + more_columns ? column : x - more_columns;
                m.at(x, y) = base[std::size_t(by * bw + bx)];
            }
        expect_same_blur(m, radius, "random runs");
    }
}

// The blur as it is said to be, three times the mean (rounded down) of the 2 x radius + 1 pixels across
// each pixel and then of those down it, the edge pixels repeated past the edges: over random masks and
// whole ones (the largest sums), of widths that are no multiple of eight, and radii from one to past
// those whose sums fit sixteen bits.
TEST(ShadowBlur, IsThreePassesOfTheMeanAcrossAndDown)
{
    std::mt19937 random(11);
    auto plain = [](Mask m, int radius) {
        int span = 2 * radius + 1;
        auto clamp = [](int v, int n) { return std::clamp(v, 0, n - 1); };
        for (int pass = 0; pass < 3; ++pass)
            for (bool across : { true, false }) {
                Mask before = m;
                for (int y = 0; y < m.height; ++y)
                    for (int x = 0; x < m.width; ++x) {
                        int sum = 0;
                        for (int k = -radius; k <= radius; ++k)
                            sum += across ? before.at(clamp(x + k, m.width), y)
                                          : before.at(x, clamp(y + k, m.height));
                        m.at(x, y) = std::uint8_t(sum / span);
                    }
            }
        return m;
    };
    for (int radius : { 1, 2, 3, 5, 8, 13, 64, 127, 128, 200 })
        for (auto [w, h] : { std::pair { 1, 1 }, { 7, 3 }, { 23, 17 }, { 41, 9 } })
            for (int kind = 0; kind < 3; ++kind) {
                Mask m(w, h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        m.at(x, y) = std::uint8_t(kind == 0 ? 255
                                : kind == 1                 ? random()
                                                            : (random() % 2) * 255);
                Mask blurred = m;
                ui::box_blur(blurred.pixels(), radius);
                Mask expected = plain(m, radius);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(blurred.at(x, y), expected.at(x, y))
                            << w << " x " << h << ", radius " << radius << ", kind " << kind << ", at " << x
                            << ", " << y;
            }
}

} // namespace
