/*
 * Checks a view model built from stored settings: what it takes over, what it gives back and how
 * the start folder reorders its projects. It also covers the default key bindings, the lenient
 * reading of JSON strings and the clock. The tests build their own models and share only two small
 * helpers.
 */
#include <app/model/clock.hpp>
#include <app/model/json_read.hpp>
#include <app/model/keymap.hpp>
#include <app/model/viewmodel.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

namespace {

using model::ViewModel;

std::vector<std::string> paths(ViewModel const& vm)
{
    std::vector<std::string> out;
    for (auto const& p : vm.projects())
        out.push_back(p.path);
    return out;
}

// The project list has a blank and a repeated path on purpose, so that the round trip shows them
// being dropped.
settings::Stored rich_stored()
{
    settings::Stored s;
    s.settings.theme = settings::ThemeMode::dark;
    s.settings.font_size = 17;
    s.settings.notifications = false;
    s.pinned = { "ses_b", "ses_a" };
    s.groups = { { "work", { "ses_c" } }, { "empty", {} } };
    s.projects = { "/a", "", "/b", "/a" };
    s.worktrees["ses_w"] = { "/a", "/a-worktrees/w", "velquin/w" };
    s.dictation_command = "transcribe {file}";
    s.layout.sidebar = 260;
    s.layout.panes["diff"] = 480;
    s.mcp_off = { "acmehub" };
    s.intro_seen = true;
    return s;
}

TEST(ViewModelLifecycle, TakesTheStoredListsOverAndGivesThemBack)
{
    auto stored = rich_stored();
    auto vm = ViewModel::from_stored(stored);
    EXPECT_EQ(paths(vm), (std::vector<std::string> { "/a", "/b" }));
    EXPECT_TRUE(vm.intro().seen);
    EXPECT_EQ(vm.settings().user, stored.settings);
    EXPECT_EQ(vm.settings().agent, "build");
    EXPECT_EQ(vm.settings().permission_mode, qvx_api::PermissionMode::default_);

    auto back = vm.stored();
    // The expected copy differs from the input just where the view model filters a list or does
    // not hold the field.
    auto expected = stored;
    expected.projects = { "/a", "/b" };
    expected.mcp_off.clear(); // the MCP and the dictation rooms keep their own
    expected.dictation_command.reset();
    EXPECT_EQ(back, expected);

    // A known folder moves to the front without a second entry; the unknown "/c" below is added
    // there.
    vm.start_in("/b");
    EXPECT_EQ(paths(vm), (std::vector<std::string> { "/b", "/a" }));
    EXPECT_EQ(vm.active_project(), "/b");
    vm.start_in("/c");
    EXPECT_EQ(paths(vm), (std::vector<std::string> { "/c", "/b", "/a" }));
    EXPECT_EQ(vm.stored().projects, (std::vector<std::string> { "/c", "/b", "/a" }));
}

TEST(ViewModelLifecycle, ListsTheDefaultKeyBindingsByTheirFirstLinuxKeys)
{
    auto vm = ViewModel::from_stored({});
    ASSERT_EQ(vm.keybindings().size(), keymap::DEFAULT_KEYS.size());
    EXPECT_EQ(vm.keybindings().front(), (model::KeyBindingRow { "new_session", "ctrl-n" }));
    // The palette row has two Linux keystrokes, so this shows that only the first is listed.
    EXPECT_EQ(vm.keybindings()[2], (model::KeyBindingRow { "open_palette", "ctrl-k" }));
    EXPECT_EQ(vm.keybindings().back(), (model::KeyBindingRow { "activate", "enter" }));
}

TEST(ViewModelLifecycle, StringMembersReadAsTheEmptyTextUnlessTheyAreStrings)
{
    auto v = base::json::parse(R"({"a":"x","n":3,"z":null})").value();
    EXPECT_EQ(model::s(v, "a"), "x");
    for (auto key : { "n", "z", "missing" })
        EXPECT_EQ(model::s(v, key), "") << key;
    // An array has no members by name, and reading one still gives the empty text.
    EXPECT_EQ(model::s(base::json::parse("[1]").value(), "a"), "");
}

// Needs the wall clock, so a time left fixed by another test could fail it. The lower bound also
// catches a result in seconds, which would be a thousand times smaller.
TEST(ViewModelLifecycle, NowIsWholeMilliseconds)
{
    double t = model::now_ms();
    EXPECT_GT(t, 1.7e12);
    EXPECT_EQ(t, std::floor(t));
}

}
