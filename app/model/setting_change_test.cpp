/*
 * Runs a table of keys and JSON texts through the settings parser and compares either the exact
 * change or the full refusal text. An accepted change is also asked for its key, which must be the
 * one it was parsed from. All rows share one test body, so a failed ASSERT ends the run at that
 * row, while a failed EXPECT lets the later rows go on.
 */
#include <app/model/setting_change.hpp>

#include <tests/support/json.hpp>

#include <gtest/gtest.h>

namespace {

using settings::SettingChange;

using test_support::json;

struct Case {
    std::string_view key;
    // JSON source text, so a string value carries its own escaped quotes: "14" is a number,
    // "\"l\"" a string.
    std::string_view value;
    std::optional<SettingChange> accepted; // empty: refused with `message`
    // Not read for accepted rows, which leave it empty.
    std::string_view message;
};

TEST(SettingChange, ParsesEveryKeyAndQuotesTheRefusedValue)
{
    using S = SettingChange;
    // The refused rows are mostly near misses. "0x10" would be 16, inside the range, if
    // hexadecimal counted, and "on" is good for notifications but not for frameTiming.
    Case const cases[] = {
        { "", "1", {}, "set_setting needs a key" },
        { "Theme", "\"dark\"", {}, "unknown setting: Theme" },
        { "theme", "\"light\"", S { S::Theme { settings::ThemeMode::light } }, "" },
        { "theme", "\"Dark\"", {}, "theme must be system, light or dark, not \"Dark\"" },
        { "fontSize", "14", S { S::FontSize { 14 } }, "" },
        { "fontSize", "14.0", S { S::FontSize { 14 } }, "" },
        { "fontSize", "\" 14 \"", S { S::FontSize { 14 } }, "" },
        { "fontSize", "\"small\"", S { S::FontSize { 14 } }, "" },
        { "fontSize", "\"l\"", S { S::FontSize { 16 } }, "" },
        { "fontSize", "14.5", {}, "fontSize must be a whole number from 12 to 20, not 14.5" },
        { "fontSize", "21", {}, "fontSize must be a whole number from 12 to 20, not 21" },
        { "fontSize", "\"big\"", {}, "fontSize must be a whole number from 12 to 20, not \"big\"" },
        { "fontSize", "\"0x10\"", {}, "fontSize must be a whole number from 12 to 20, not \"0x10\"" },
        { "fontSize", "\"inf\"", {}, "fontSize must be a whole number from 12 to 20, not \"inf\"" },
        { "fontSize", "true", {}, "fontSize must be a whole number from 12 to 20, not true" },
        { "transcriptView", "\"thinking\"", S { S::TranscriptView { settings::TranscriptView::thinking } },
            "" },
        { "transcriptView", "[1]", {}, "transcriptView must be normal, thinking or verbose, not [1]" },
        { "notifications", "\"on\"", S { S::Notifications { true } }, "" },
        { "keepAwake", "false", S { S::KeepAwake { false } }, "" },
        { "checkUpdates", "\"true\"", S { S::CheckUpdates { true } }, "" },
        { "checkUpdates", "\"On\"", {}, "checkUpdates must be true or false, not \"On\"" },
        { "frameTiming", "true", S { S::FrameTiming { true } }, "" },
        { "frameTiming", "\"on\"", {}, "frameTiming must be true or false, not \"on\"" },
        { "agentBrowser", "\"built-in\"", S { S::AgentBrowser { settings::AgentBrowser::builtin } }, "" },
        { "agentBrowser", "null", {}, "agentBrowser must be both, builtin or chrome, not null" },
    };
    for (auto const& c : cases) {
        // Names the row in a failure message, since all rows fail at the same source lines.
        SCOPED_TRACE(std::string(c.key) + " " + std::string(c.value));
        auto got = SettingChange::parse(c.key, json(c.value));
        if (c.accepted) {
            // Must be fatal, because the next lines dereference the result.
            ASSERT_TRUE(got.has_value()) << got.error().text();
            EXPECT_EQ(*got, *c.accepted);
            // Each of the eight keys has an accepted row, so this catches a key array out of step
            // with the variant, which the size check in key() cannot see.
            EXPECT_EQ(got->key(), c.key);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().text(), c.message);
        }
    }
}

}
