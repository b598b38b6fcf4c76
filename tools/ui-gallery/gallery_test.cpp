/*
 * Opens the gallery in a headless app and checks what its frames hold and how much of each is
 * rendered again. The first test looks through the scene's primitives and writes the frame out as
 * a PNG. The second reads the window's counts of rendered and reused views, and compares the
 * scene's text between a frame that reused views and one drawn with all of them invalidated. Each
 * test builds its own app, so no state passes between them.
 */
#include "gallery.hpp"

#include <ui/backend/headless.hpp>
#include <ui/window.hpp>

#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(Gallery, FirstFrameShowsEveryKindAndWritesAPng)
{
    ui::HeadlessApp h({ 1280, 820 }, 1, ui::Shaper::Pango, gallery::assets());
    auto root
        = h.open<gallery::Gallery>([](ui::Context<gallery::Gallery>& cx) { return gallery::Gallery(cx); });
    auto const& w = h.window();
    ASSERT_TRUE(w.bounds_for_id("gallery/scroll-box"));
    // The list is built with its default 100000 rows; under 40 rendered shows that only a small
    // window of them was built for the frame.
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

// The sections are cached views: a frame with nothing changed renders none of them, a typed character
// only the text input's, and both draw what a frame rendering everything draws.
TEST(Gallery, AFrameRendersOnlyTheSectionsThatChanged)
{
    ui::HeadlessApp h({ 1280, 820 }, 1, ui::Shaper::Pango, gallery::assets());
    auto root
        = h.open<gallery::Gallery>([](ui::Context<gallery::Gallery>& cx) { return gallery::Gallery(cx); });
    h.run_until_parked();
    auto& w = h.window();
    // Each run of text is paired with its origin, so text that moved counts as a difference as
    // well as text that changed.
    auto text = [&] {
        std::vector<std::string> out;
        for (auto const& t : w.scene_text())
            out.push_back(t.text + "@" + std::to_string(t.origin.x) + "," + std::to_string(t.origin.y));
        return out;
    };
    // This draws a new frame and so replaces the counts: read those of the frame under test before
    // calling it.
    auto drawn_anew = [&] {
        w.invalidate_views();
        h.run_until_parked();
        EXPECT_EQ(w.views_rendered(), root.read(h.app()).sections().size());
        return text();
    };

    // Asks for a frame without notifying a view, so nothing has a reason to render again.
    w.refresh();
    h.run_until_parked();
    EXPECT_EQ(w.views_rendered(), 0u);
    EXPECT_EQ(w.views_reused(), root.read(h.app()).sections().size());
    auto reused = text();
    EXPECT_EQ(reused, drawn_anew());

    auto field = w.bounds_for_id("gallery/text-input");
    ASSERT_TRUE(field);
    h.click({ field->left() + 10, field->top() + 10 });
    // The click's focus change is drawn before the typing, so the counts below belong to the typed
    // character.
    h.run_until_parked();
    h.type_text("x");
    h.run_until_parked();
    EXPECT_EQ(w.views_rendered(), 2u); // the text input's section, and the clicks section showing the key
    EXPECT_EQ(root.read(h.app()).input().read(h.app()).text(), "x");
    auto typed = text();
    EXPECT_EQ(typed, drawn_anew());
}

} // namespace
