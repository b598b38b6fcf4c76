/*
 * Checks settings::apply on one Settings object through a chain of changes, looking at both the
 * bool returned and the fields afterwards.
 */
#include <app/settings/apply.hpp>

#include <gtest/gtest.h>

namespace {

using settings::SettingChange;

TEST(SettingsApply, StoresTheValueAndTellsWhetherItChanged)
{
    settings::Settings s;
    // False here relies on a fresh Settings already holding the system theme.
    EXPECT_FALSE(settings::apply(s, SettingChange { SettingChange::Theme { settings::ThemeMode::system } }));
    EXPECT_TRUE(settings::apply(s, SettingChange { SettingChange::Theme { settings::ThemeMode::dark } }));
    EXPECT_EQ(s.theme, settings::ThemeMode::dark);
    EXPECT_TRUE(settings::apply(
        s, SettingChange { SettingChange::AgentBrowser { settings::AgentBrowser::builtin } }));
    EXPECT_EQ(settings::spelling(s.agent_browser), "builtin");
    EXPECT_TRUE(settings::apply(s, SettingChange { SettingChange::FontSize { 18 } }));
    // The same size a second time: the line before stored 18, so nothing differs now. The order of
    // these two lines matters.
    EXPECT_FALSE(settings::apply(s, SettingChange { SettingChange::FontSize { 18 } }));
    EXPECT_TRUE(settings::apply(s, SettingChange { SettingChange::CheckUpdates { false } }));
    EXPECT_FALSE(s.check_updates);
    EXPECT_EQ(s.font_size, 18);
}

}
