// The mascot the build decoded is the frame's own decode of it, and the home screen's first frame
// draws it with no decode of its own.

#include <app/shell/testing.hpp>
#include <app/views/baked_mascot.hpp>
#include <app/widgets/icons.hpp>

#include <ui/media.hpp>
#include <ui/renderer.hpp>
#include <ui/window.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <variant>

namespace views {

std::span<std::uint8_t const> mascot_png();

}

namespace {

TEST(BakedMascot, TheBuildsPicturesAreTheDecodersAndTheFirstFrameDrawsOne)
{
    auto baked = views::baked::mascot();
    ASSERT_EQ(baked.size(), std::size(views::baked::mascot_scales))
        << "a build that runs what it builds bakes";
    for (std::size_t i = 0; i < baked.size(); ++i) {
        int scale = views::baked::mascot_scales[i];
        ui::DrawnBox box { int(std::ceil(views::baked::mascot_width * float(scale))),
            int(std::ceil(views::baked::mascot_height * float(scale))), false };
        auto decoded = ui::decode_image(views::mascot_png(), ui::RasterCacheLimits {}.pictures, box);
        ASSERT_TRUE(decoded) << decoded.error().text();
        auto const& image = **decoded;
        ASSERT_EQ(std::tuple(baked[i].width, baked[i].height, baked[i].stride),
            std::tuple(image.width(), image.height(), image.stride()))
            << "scale " << scale;
        EXPECT_TRUE(std::equal(image.data(),
            image.data() + std::size_t(image.stride()) * std::size_t(image.height()), baked[i].pixels))
            << "scale " << scale;
    }

    // Its window's first frame is drawn as it opens; a decode it started would still be under way or
    // waiting for the UI thread to take it.
    core_testing::RootFixture f({}, {}, { 1280, 820 }, ui::Shaper::Pango, std::make_shared<icons::Assets>());
    EXPECT_EQ(ui::picture_decodes_under_way(), 0u) << "the first frame started a decode";
    auto const& entries = f.h.window().scene().entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](auto const& e) {
        auto const* p = std::get_if<ui::Picture>(&e.primitive);
        return p && p->image && p->image->width() == int(views::baked::mascot_width);
    })) << "no mascot drawn in the first frame";
}

}
