// The sheets hold what they show: every icon twice, every colour named, in both palettes.

#include "sheets.hpp"

#include <app/widgets/icons.hpp>
#include <app/widgets/theme.hpp>

#include <ui/backend/headless.hpp>
#include <ui/testing.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

// Draws each sheet headless at the size the gallery uses, then checks the scene by counting what
// was drawn and writes a PNG. This helper counts how often each exact text occurs; the tests index
// the map by name, and a missing one reads as 0 and fails.
std::map<std::string, int> texts(ui::HeadlessApp& h)
{
    std::map<std::string, int> out;
    for (auto const& t : h.window().scene_text())
        ++out[t.text];
    return out;
}

}

TEST(WidgetsGallery, IconSheetShowsEveryIconInTwoColoursPerPalette)
{
    ui::HeadlessApp h({ 1280, 1040 }, 1, ui::Shaper::Pango, std::make_shared<icons::Assets>());
    ui::testing::open_fn_view(h, widgets_gallery::icon_sheet);
    h.draw();
    std::map<std::pair<float, float>, int> by_color;
    int sprites = 0;
    for (auto const& e : h.window().scene().entries())
        if (auto const* s = std::get_if<ui::MonochromeSprite>(&e.primitive)) {
            ++sprites;
            // The intersection is empty when no part of the sprite lies inside its content mask.
            EXPECT_FALSE(e.content_mask.intersect(s->bounds).is_empty()) << "an icon is cut off the sheet";
        }
    // Two colours in each of two panels: 10 icons would give 40 sprites.
    EXPECT_EQ(sprites, static_cast<int>(icons::count) * 2 * 2);
    auto names = texts(h);
    for (auto i : icons::all())
        EXPECT_EQ(names[std::string(icons::name(i))], 2) << icons::name(i);
    auto out = std::filesystem::path(TESTS_OUT_DIR) / "icon-sheet.png";
    ASSERT_TRUE(h.write_png(out.string()).has_value());
    EXPECT_GT(std::filesystem::file_size(out), 10000u);
}

TEST(WidgetsGallery, ThemeSheetNamesEveryColourInBothPalettes)
{
    ui::HeadlessApp h({ 1000, 760 }, 1, ui::Shaper::Pango, std::make_shared<icons::Assets>());
    ui::testing::open_fn_view(h, widgets_gallery::theme_sheet);
    h.draw();
    auto names = texts(h);
    // The names come from one palette; a count of 2 requires the other to have them too.
    for (auto const& [name, c] : theme::Colors::of(false).named())
        EXPECT_EQ(names[std::string(name)], 2) << name;
    // These counts are exact, so another colour with the same value in either palette would break
    // them.
    EXPECT_EQ(names["#d97757"], 2); // the accent is the same in both
    EXPECT_EQ(names["#191919"], 2); // the dark bg and the light text
    EXPECT_EQ(names["#191919 @ 0.055"], 1); // the light hover
    ASSERT_TRUE(h.write_png((std::filesystem::path(TESTS_OUT_DIR) / "theme-sheet.png").string()).has_value());
}
