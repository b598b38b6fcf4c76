#include "gallery.hpp"

#include <ui/backend/headless.hpp>
#include <ui/window.hpp>

#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(Gallery, FirstFrameShowsEveryKindAndWritesAPng)
{
    ui::HeadlessApp h({ 1280, 820 }, 1, ui::Shaper::Pango, gallery::assets());
    auto root = h.open<gallery::Gallery>([](ui::Context<gallery::Gallery>& cx) { return gallery::Gallery(cx); });
    auto const& w = h.window();
    ASSERT_TRUE(w.bounds_for_id("gallery/scroll-box"));
    EXPECT_LT(root.read(h.app()).list_state().rows_rendered_last_frame(), 40u);
    bool sprite = false, picture = false, shadow = false;
    for (auto const& e : w.scene().entries()) {
        sprite |= std::holds_alternative<ui::MonochromeSprite>(e.primitive);
        picture |= std::holds_alternative<ui::Picture>(e.primitive);
        shadow |= std::holds_alternative<ui::Shadow>(e.primitive);
    }
    EXPECT_TRUE(sprite);
    EXPECT_TRUE(picture);
    EXPECT_TRUE(shadow);
    test_support::TempDir dir;
    auto path = dir.path() / "gallery.png";
    ASSERT_TRUE(h.write_png(path.string()).has_value());
    EXPECT_GT(std::filesystem::file_size(path), 10000u);
}

} // namespace
