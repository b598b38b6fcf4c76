/*
 * Checks the theme code against literal values from its tables. The cases cover which palette a
 * mode and appearance lead to, the colours and their names, and the scaling of text with the
 * user's font size.
 */
#include <app/widgets/theme.hpp>

#include <gtest/gtest.h>

#include <set>

using ThemeMode = theme::Mode;
using ui::Appearance;

TEST(Theme, ChoosesThePaletteFromTheSettingAndTheAppearance)
{
    struct Case {
        ThemeMode mode;
        Appearance appearance;
        bool dark;
    };
    // The last two rows set the mode against the appearance, to show that an explicit choice wins.
    Case const cases[] = {
        { ThemeMode::system, Appearance::Light, false },
        { ThemeMode::system, Appearance::VibrantLight, false },
        { ThemeMode::system, Appearance::Dark, true },
        { ThemeMode::system, Appearance::VibrantDark, true },
        { ThemeMode::light, Appearance::Dark, false },
        { ThemeMode::dark, Appearance::Light, true },
    };
    for (auto const& c : cases) {
        // Tags a failure with its row: the mode is the tens part, so light mode gives 10 plus the
        // appearance's value.
        SCOPED_TRACE(int(c.mode) * 10 + int(c.appearance));
        auto t = theme::Theme::resolve(c.mode, 15, c.appearance);
        EXPECT_EQ(t.dark, c.dark);
        EXPECT_EQ(t.colors(), theme::Colors::of(c.dark));
        EXPECT_EQ(t.fonts.ui, "Inter");
        EXPECT_EQ(t.fonts.mono, "DejaVu Sans Mono");
    }
    // Light stays light whatever the desktop says, so an appearance change resolves to an equal theme.
    EXPECT_EQ(theme::Theme::resolve(ThemeMode::light, 15, Appearance::Light),
        theme::Theme::resolve(ThemeMode::light, 15, Appearance::Dark));
    // Equality includes the font size, so a change of size alone must make two themes differ.
    EXPECT_NE(theme::Theme::resolve(ThemeMode::light, 15, Appearance::Light),
        theme::Theme::resolve(ThemeMode::light, 16, Appearance::Light));
}

TEST(Theme, ColoursAreTheTableValues)
{
    auto light = theme::Colors::of(false), dark = theme::Colors::of(true);
    EXPECT_EQ(light.bg, ui::rgb(0xffffff));
    EXPECT_EQ(dark.bg, ui::rgb(0x191919));
    // The accent is the one colour here expected to match across palettes; accent_soft shares its
    // hex but differs in alpha.
    EXPECT_EQ(light.accent, dark.accent);
    EXPECT_EQ(light.hover, ui::rgb(0x191919).opacity(0.055f));
    EXPECT_EQ(dark.hover, ui::rgb(0xefefef).opacity(0.065f));
    EXPECT_EQ(light.accent_soft, ui::rgb(0xd97757).opacity(0.12f));
    EXPECT_EQ(dark.accent_soft, ui::rgb(0xd97757).opacity(0.16f));
    EXPECT_EQ(light.syntax_function, ui::rgb(0x4078f2));
    auto named = light.named();
    EXPECT_EQ(named.front().first, "bg");
    // Pins the block order in the middle as well as at both ends; index 11 is the twelfth entry.
    EXPECT_EQ(named[11].first, "accent_soft");
    EXPECT_EQ(named.back().first, "syntax_function");
    std::set<std::string_view> names;
    for (auto const& [n, c] : named)
        names.insert(n);
    // The set collapses repeats, so 27 shows that no two entries share a name.
    EXPECT_EQ(names.size(), 27u);
    // The sidebar background is written in both tables, and this catches a dark value changed in
    // just one of them.
    EXPECT_EQ(theme::SidebarTones::of(true).bg, dark.sidebar_bg);
    EXPECT_EQ(theme::SidebarTones::of(false).overlay, ui::rgb(0x000000).opacity(0.07f));
}

TEST(Theme, TextFollowsTheUsersFontSize)
{
    // 20 * 14 / 15 is about 18.67 and 12 * 14 / 15 is 11.2, while size 15 returns its input
    // unchanged.
    EXPECT_NEAR(theme::Theme::resolve(ThemeMode::system, 20, Appearance::Light).scaled(14), 18.67f, 0.01f);
    EXPECT_NEAR(theme::Theme::resolve(ThemeMode::system, 12, Appearance::Light).scaled(14), 11.2f, 0.01f);
    EXPECT_FLOAT_EQ(theme::Theme::resolve(ThemeMode::system, 15, Appearance::Light).scaled(14.5f), 14.5f);
}
