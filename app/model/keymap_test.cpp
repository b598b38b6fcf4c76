// The default key table, the key caps of a keystroke and the one-line hints.

#include <app/model/keymap.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using keymap::KeyGroup;

// Checks the rules that the rest of the code takes for granted about the table.
TEST(KeyTable, HoldsTheWindowComposerAndControlRowsInThatOrder)
{
    auto const& rows = keymap::DEFAULT_KEYS;
    auto count = [&](KeyGroup g) {
        return std::count_if(rows.begin(), rows.end(), [&](auto const& r) { return r.group == g; });
    };
    // A group without rows would leave a heading with nothing under it.
    for (auto g : keymap::groups)
        EXPECT_GT(count(g), 0) << keymap::heading(g);
    // Grouped as the overlay shows them, so table order is overlay order.
    EXPECT_TRUE(std::is_sorted(
        rows.begin(), rows.end(), [](auto const& a, auto const& b) { return a.group < b.group; }));
    for (auto const& r : rows) {
        SCOPED_TRACE(std::string(r.action));
        // label_for and ViewModel::from_stored both call front() on this list without a check.
        EXPECT_FALSE(r.linux_keys.empty());
        // Comparing addresses proves that action names are unique: row returns the first match, so
        // a repeated name would yield the earlier row.
        EXPECT_EQ(keymap::row(r.action), &r);
    }
    EXPECT_EQ(keymap::heading(KeyGroup::window), "Anywhere");
    EXPECT_EQ(keymap::heading(KeyGroup::composer), "In the composer");
    EXPECT_EQ(keymap::heading(KeyGroup::focused_control), "On a focused control");
}

// Covers both the named keys and the fallback, which gives the same text in word and symbol form.
TEST(KeyCaps, OneCapPerToken)
{
    struct Case {
        std::string_view token, word, symbol;
    };
    // "ESC" and "Ctrl" are not in the named table because of their case, so they pass through with
    // a first letter that is already upper case. Punctuation has no upper case and stays as it is.
    constexpr Case cases[] = {
        { "ctrl", "Ctrl", "\u2303" },
        { "cmd", "Super", "\u2318" },
        { "alt", "Alt", "\u2325" },
        { "shift", "Shift", "\u21e7" },
        { "enter", "Enter", "\u23ce" },
        { "backspace", "Backspace", "\u232b" },
        { "tab", "Tab", "Tab" },
        { "space", "Space", "Space" },
        { "escape", "Esc", "Esc" },
        { "up", "\u2191", "\u2191" },
        { "right", "\u2192", "\u2192" },
        { "f2", "F2", "F2" },
        { "h", "H", "H" },
        { ",", ",", "," },
        { "`", "`", "`" },
        { "ESC", "ESC", "ESC" },
        { "Ctrl", "Ctrl", "Ctrl" },
        { "", "", "" },
        { "\u00dfx", "SSx", "SSx" }, // a full mapping may give two characters
        { "\u00e9t\u00e9", "\u00c9t\u00e9", "\u00c9t\u00e9" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.token));
        // Called without a form, to pin words as the default.
        EXPECT_EQ(keymap::cap(c.token), c.word);
        EXPECT_EQ(keymap::cap(c.token, keymap::CapForm::symbols), c.symbol);
    }
}

// Each case gives the full list of caps, so a lost, extra or reordered token fails as well as a
// wrong one.
TEST(KeyCaps, AHyphenIsAKeyWhereItCannotSeparate)
{
    struct Case {
        std::string_view keystroke;
        std::vector<std::string> caps;
    };
    Case const cases[] = {
        { "ctrl-shift-h", { "Ctrl", "Shift", "H" } },
        { "ctrl-shift-space", { "Ctrl", "Shift", "Space" } },
        { "ctrl-`", { "Ctrl", "`" } },
        { "ctrl--", { "Ctrl", "-" } },
        { "-", { "-" } },
        { "ctrl-", { "Ctrl-" } },
        { "", { "" } },
        { "shift-tab", { "Shift", "Tab" } },
        { "f2", { "F2" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.keystroke));
        EXPECT_EQ(keymap::caps(c.keystroke), c.caps);
    }
}

TEST(KeyHints, TheFirstLinuxKeystrokeOfTheRowJoinedWithPlus)
{
    struct Case {
        std::string_view action;
        std::optional<std::string> hint;
    };
    // The palette and "activate" rows each list two Linux keystrokes, and only the first may
    // appear. The last two names match no row, which must give no hint rather than an empty one.
    Case const cases[] = {
        { "open_history", "Ctrl+Shift+H" },
        { "open_palette", "Ctrl+K" },
        { "open_settings", "Ctrl+," },
        { "delete_session", "Ctrl+Backspace" },
        { "stop", "Esc" },
        { "activate", "Enter" },
        { "toggle_terminal", "Ctrl+`" },
        { "cycle_permission_mode", "Shift+Tab" },
        { "open_memory", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.action));
        EXPECT_EQ(keymap::label_for(c.action), c.hint);
    }
}

}
