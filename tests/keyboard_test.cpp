// The keyboard of velquin-desktop under Xvfb: every default shortcut typed with xdotool runs its
// command, seen through the automation snapshot; the shortcuts overlay lists exactly the key table;
// Tab walks the controls in their order; and the first-run intro plays once and follows
// QVX_DESKTOP_INTRO.

#include <app/model/keymap.hpp>

#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <ui/backend/x11_testing.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

// Probes name only the steps they have.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using test_support::Desktop;
using test_support::listed;
using test_support::open_overlays;
using test_support::overlay_open;
using test_support::until;
using test_support::xdo;
using test_support::xdotool_keys;

// Types one keystroke into the program's window.
bool type(pid_t pid, std::string_view keystroke)
{
    return xdo(pid, "xdotool key --clearmodifiers " + xdotool_keys(keystroke));
}

std::size_t count_at(Desktop& app, std::string_view pointer)
{
    auto v = app.at(pointer);
    return v.is_array() ? v.as_array().size() : 0;
}

struct KeyboardTest : test_support::XvfbTest { };

// What each row's keystroke must change, seen from the automation socket; `before` runs first.
struct Probe {
    std::function<void(Desktop&)> before;
    std::function<bool(Desktop&)> done;
    std::function<void(Desktop&)> after;
};

// A command that answers with an error shows it as the window's toast.
Probe toast(std::string text)
{
    return { nullptr,
        [text](Desktop& app) { return app.window_text("/toast").find(text) != std::string::npos; } };
}

TEST_F(KeyboardTest, EveryDefaultShortcutRunsItsCommand)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    std::size_t sessions = 0;
    std::string view, mode;

    std::map<std::string, Probe> probes = {
        { "new_session ctrl-n",
            { [&](Desktop& a) { sessions = count_at(a, "/sessions"); },
                [&](Desktop& a) {
                    return count_at(a, "/sessions") == sessions + 1 && !a.text_at("/activeSessionId").empty();
                } } },
        { "new_worktree_session ctrl-shift-n",
            { nullptr, [](Desktop& a) { return !a.window_text("/toast").empty(); } } },
        { "open_palette ctrl-k",
            { nullptr, [](Desktop& a) { return a.at("/palette/open") == Value(true); } } },
        { "open_palette ctrl-shift-p",
            { nullptr, [](Desktop& a) { return a.at("/palette/open") == Value(true); } } },
        { "open_settings ctrl-,",
            { nullptr,
                [](Desktop& a) {
                    return overlay_open(a, "settings") && listed(a, "settings-tab-general");
                } } },
        { "show_shortcuts ctrl-/", { nullptr, [](Desktop& a) { return listed(a, "shortcuts"); } } },
        { "open_plugins ctrl-shift-l", { nullptr, [](Desktop& a) { return overlay_open(a, "plugins"); } } },
        { "open_mcp ctrl-shift-m", { nullptr, [](Desktop& a) { return overlay_open(a, "mcp"); } } },
        { "open_schedules ctrl-shift-s",
            { nullptr, [](Desktop& a) { return overlay_open(a, "schedules"); } } },
        { "open_remote ctrl-shift-r", { nullptr, [](Desktop& a) { return overlay_open(a, "remote"); } } },
        { "open_history ctrl-shift-h", { nullptr, [](Desktop& a) { return overlay_open(a, "history"); } } },
        { "toggle_chapters ctrl-shift-j", toast("no prompts yet") },
        { "toggle_diff ctrl-shift-d",
            { nullptr,
                [](Desktop& a) {
                    return a.text_at("/panes/right") == "diff" || !a.window_text("/toast").empty();
                } } },
        { "toggle_terminal ctrl-`",
            { nullptr, [](Desktop& a) { return a.text_at("/panes/right") == "terminal"; } } },
        { "toggle_dictation ctrl-shift-space",
            { nullptr,
                [](Desktop& a) {
                    return a.at("/dictation/active") == Value(true) || !a.window_text("/toast").empty();
                } } },
        { "toggle_tasks ctrl-shift-t",
            { nullptr, [](Desktop& a) { return a.text_at("/panes/right") == "tasks"; } } },
        { "toggle_browser ctrl-shift-b",
            { nullptr,
                [](Desktop& a) {
                    return a.text_at("/panes/right") == "browser" || !a.window_text("/toast").empty();
                } } },
        { "rename_session f2",
            { nullptr,
                [](Desktop& a) {
                    return !a.window_text("/rename").empty()
                        && a.window_text("/rename") == a.text_at("/activeSessionId");
                },
                [](Desktop& a) { ASSERT_TRUE(type(a.pid, "escape")); } } },
        // Asks to confirm; Enter then deletes, wherever focus was. The rename above left the
        // composer focused, where Ctrl+Backspace deletes a word: Tab moves on to a control first.
        { "delete_session ctrl-backspace",
            { [&](Desktop& a) {
                 sessions = count_at(a, "/sessions");
                 ASSERT_TRUE(type(a.pid, "tab"));
                 ASSERT_TRUE(until([&] { return a.text_at("/focus/id") != "composer"; }))
                     << a.text_at("/focus/id");
             },
                [](Desktop& a) { return a.window_at("/deleteConfirm").is_string(); },
                [&](Desktop& a) {
                    ASSERT_TRUE(type(a.pid, "enter"));
                    EXPECT_TRUE(until([&] { return count_at(a, "/sessions") + 1 == sessions; }, 10s))
                        << "Enter confirms the delete";
                    a.action("new_session");
                    EXPECT_TRUE(until([&] { return count_at(a, "/sessions") == sessions; }, 10s));
                } } },
        // The double refuses the change ("Could not switch to Accept edits"); either way the mode was cycled.
        { "cycle_permission_mode shift-tab", toast("Accept edits") },
        { "cycle_transcript_view ctrl-o",
            { [&](Desktop& a) { view = base::json::write(a.at("/settings/transcriptView")); },
                [&](Desktop& a) { return base::json::write(a.at("/settings/transcriptView")) != view; } } },
        // With no turn running, Escape goes on down its chain and closes the side pane.
        { "stop escape",
            { [](Desktop& a) { a.action("open_pane", R"({"pane":"tasks"})"); },
                [](Desktop& a) { return a.text_at("/panes/right") == "none"; } } },
        { "focus_next tab",
            { nullptr,
                [](Desktop& a) {
                    return !a.at("/focus/id").is_null()
                        || a.window_text("/toast") == "nothing can take focus";
                } } },
    };

    std::size_t typed = 0;
    for (auto const& row : keymap::DEFAULT_KEYS) {
        if (row.group != keymap::KeyGroup::window)
            continue;
        for (auto key : row.linux_keys) {
            auto name = std::string(row.action) + " " + std::string(key);
            SCOPED_TRACE(name);
            auto probe = probes.find(name);
            ASSERT_NE(probe, probes.end()) << "no probe for a row of the table";
            if (probe->second.before)
                probe->second.before(app);
            ASSERT_TRUE(type(app.pid, key));
            EXPECT_TRUE(until([&] { return probe->second.done(app); }, 10s))
                << base::json::write(app.state()) << app.log();
            if (probe->second.after)
                probe->second.after(app);
            // Back to a plain window for the next row, by commands the automation socket takes: the
            // shortcuts overlay takes the place of the palette and the history popup (which have no
            // closing command of their own), then it and the dialogs close.
            for (auto close : { "open_shortcuts", "close_shortcuts", "close_settings", "close_plugins",
                     "close_mcp", "close_remote", "close_schedules" })
                app.action(close);
            ASSERT_TRUE(until([&] { return open_overlays(app) == 0; }, 10s))
                << base::json::write(app.window_at(""));
            ++typed;
        }
    }
    EXPECT_EQ(typed, probes.size());
}

TEST_F(KeyboardTest, TheShortcutsOverlayListsTheKeyTable)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(type(app.pid, "ctrl-/"));
    ASSERT_TRUE(until([&] { return listed(app, "shortcuts"); }));
    std::vector<std::string> table;
    for (auto const& row : keymap::DEFAULT_KEYS)
        table.push_back("shortcut-" + std::string(row.action));
    // The list scrolls: gather its rows while the wheel moves it down, a few notches at a time, each
    // move drawn before the next, until the last row has shown or the list stops moving.
    std::vector<std::string> rows;
    auto shown = [&] {
        std::vector<std::string> ids;
        auto list = app.elements();
        if (list.is_array())
            for (auto const& e : list.as_array())
                if (std::string id(e.as_object().at("id").get_string()); id.starts_with("shortcut-"))
                    ids.push_back(id);
        return ids;
    };
    for (int turn = 0; turn < 40; ++turn) {
        auto now = shown();
        for (auto const& id : now)
            if (std::find(rows.begin(), rows.end(), id) == rows.end())
                rows.push_back(id);
        if (std::find(rows.begin(), rows.end(), table.back()) != rows.end())
            break;
        xdo(app.pid, "xdotool mousemove --window \"$w\" 640 480 sleep 0.1 click --repeat 3 --delay 30 5");
        if (!until([&] { return shown() != now; }, 5s))
            break;
    }
    EXPECT_EQ(rows, table);
}

// The order key of a control, by the table of regions; none for an id the table does not name.
std::optional<std::uint32_t> order_key(std::string_view id)
{
    struct Row {
        std::uint32_t key;
        std::vector<std::string_view> ids;
        std::vector<std::string_view> prefixes;
    };
    static std::vector<Row> const rows = {
        { 100, { "collapse-sidebar" }, {} },
        { 101, { "new-session", "new-worktree-session" }, {} },
        { 102, { "open-folder", "open-folder-field", "open-folder-browse" }, {} },
        { 103, { "sidebar-search", "search-field" }, {} },
        { 104, { "history" }, {} },
        { 105, { "plugins-row" }, {} },
        { 106, { "schedules" }, {} },
        { 107, { "more-row" }, {} },
        { 200, {}, { "session-" } },
        { 300, { "user-row" }, {} },
        { 400,
            { "expand-sidebar", "rail-toggle", "terminal-toggle", "diff-toggle", "browser-toggle",
                "tasks-toggle", "intro-skip" },
            { "rail-", "memory-" } },
        { 460, { "update-later" }, {} },
        { 461, { "update-download", "update-install", "update-restart" }, {} },
        { 499, { "background-pill", "empty-folder" }, {} },
        { 500, { "composer" }, {} },
        { 510, { "permission-card", "question-card" }, { "permission-", "question-", "plan-" } },
        { 600, { "attach", "dictation", "dictation-stop", "agent-pill", "model-pill", "mode-pill" },
            { "send-now-" } },
        { 601, { "stop", "send" }, {} },
        { 700, { "subagent-back", "subagent-stop", "browser-back" }, {} },
        { 701, { "tasks-pane-close", "browser-forward" }, {} },
        { 702, { "tasks-stop-all", "browser-reload" }, {} },
        { 703, { "tasks-finished", "subagent-brief-more", "browser-url" }, {} },
        { 704, { "browser-external" }, {} },
        { 706, { "browser-close" }, {} },
    };
    if (id.starts_with("start-chip-"))
        return 610 + static_cast<std::uint32_t>(std::atoi(std::string(id.substr(11)).c_str()));
    if (id.starts_with("task-stop-"))
        return 710;
    for (auto const& r : rows) {
        for (auto i : r.ids)
            if (i == id)
                return r.key;
        for (auto p : r.prefixes)
            if (id.starts_with(p))
                return r.key;
    }
    return std::nullopt;
}

TEST_F(KeyboardTest, TabVisitsTheControlsInTheirOrderAndWrapsShiftTabGoesBackEnterAndSpacePress)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    ASSERT_EQ(base::json::write(app.action("focus_composer")), R"({"ok":true})");
    ASSERT_TRUE(until([&] { return app.text_at("/focus/id") == "composer"; }));

    // Tab from the composer until it comes back: every control once, in key order with one wrap.
    std::vector<std::string> visited { "composer" };
    for (int i = 0; i < 80; ++i) {
        auto before = app.text_at("/focus/id");
        ASSERT_TRUE(type(app.pid, "tab"));
        ASSERT_TRUE(until([&] { return app.text_at("/focus/id") != before; }, 5s))
            << "Tab did not move from " << before;
        auto now = app.text_at("/focus/id");
        if (now == "composer")
            break;
        visited.push_back(now);
    }
    ASSERT_EQ(app.text_at("/focus/id"), "composer") << "Tab wraps round to where it started";
    ASSERT_GT(visited.size(), 2u);
    std::string order;
    for (auto const& id : visited)
        order += id + " ";
    RecordProperty("order", order);
    std::size_t wraps = 0;
    for (std::size_t i = 0; i < visited.size(); ++i) {
        auto key = order_key(visited[i]);
        ASSERT_TRUE(key.has_value()) << visited[i] << " has no place in the order table";
        auto next = order_key(visited[(i + 1) % visited.size()]);
        ASSERT_TRUE(next.has_value()) << visited[(i + 1) % visited.size()];
        wraps += *next < *key;
    }
    EXPECT_EQ(wraps, 1u) << "one pass over the order, then the wrap";
    std::set<std::string> distinct(visited.begin(), visited.end());
    EXPECT_EQ(distinct.size(), visited.size()) << "each control once";

    // Shift-Tab from a control goes back the same way.
    ASSERT_TRUE(type(app.pid, "tab"));
    ASSERT_TRUE(until([&] { return app.text_at("/focus/id") == visited[1]; }, 5s));
    ASSERT_TRUE(type(app.pid, "tab"));
    ASSERT_TRUE(until([&] { return app.text_at("/focus/id") == visited[2 % visited.size()]; }, 5s));
    ASSERT_TRUE(type(app.pid, "shift-tab"));
    EXPECT_TRUE(until([&] { return app.text_at("/focus/id") == visited[1]; }, 5s));

    // Space and Enter press the focused control: the rail's toggle shows and hides the rail.
    auto rail = std::find(visited.begin(), visited.end(), "rail-toggle");
    ASSERT_NE(rail, visited.end()) << "the title bar's rail toggle takes a tab stop";
    for (int i = 0; i < 80 && app.text_at("/focus/id") != "rail-toggle"; ++i) {
        auto before = app.text_at("/focus/id");
        ASSERT_TRUE(type(app.pid, "tab"));
        until([&] { return app.text_at("/focus/id") != before; }, 5s);
    }
    ASSERT_EQ(app.text_at("/focus/id"), "rail-toggle");
    auto shown = app.at("/panes/rail");
    ASSERT_TRUE(type(app.pid, "space"));
    EXPECT_TRUE(until([&] { return app.at("/panes/rail") != shown; }, 5s)) << "Space presses it";
    ASSERT_TRUE(type(app.pid, "enter"));
    EXPECT_TRUE(until([&] { return app.at("/panes/rail") == shown; }, 5s)) << "Enter presses it";
}

// The settings file the program keeps in its configuration folder, without its white space.
std::string settings_text(fs::path const& config)
{
    std::string text;
    if (fs::exists(config))
        for (auto const& e : fs::recursive_directory_iterator(config))
            if (e.path().filename() == "settings.json")
                text = test_support::read_file(e.path());
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
    return text;
}

TEST_F(KeyboardTest, TheIntroPlaysOnceAndFollowsItsVariable)
{
    test_support::TempDir shared;
    auto config = shared.path() / "config";
    {
        // A fresh settings folder and no automation: it plays, and says so in the settings at once.
        Desktop first({ VELQUIN_DESKTOP, false, std::nullopt, config });
        EXPECT_TRUE(
            until([&] { return settings_text(config).find("\"introSeen\":true") != std::string::npos; }, 20s))
            << settings_text(config) << first.log();
        ::kill(first.pid, SIGTERM);
        first.exit_code();
    }
    {
        // Seen: not again.
        Desktop again({ VELQUIN_DESKTOP, true, std::nullopt, config });
        ASSERT_GE(again.sock, 0) << again.log();
        EXPECT_EQ(base::json::write(again.at("/intro")), R"({"seen":true,"playing":false,"calm":false})");
    }
    {
        // Forced, whatever was seen and despite automation; it then runs its course.
        Desktop forced({ VELQUIN_DESKTOP, true, " Always ", config });
        ASSERT_GE(forced.sock, 0) << forced.log();
        EXPECT_EQ(forced.at("/intro/playing"), Value(true));
        EXPECT_TRUE(until([&] { return listed(forced, "intro-skip"); }, 10s));
        EXPECT_TRUE(until([&] { return forced.at("/intro/playing") == Value(false); }, 15s));
    }
    {
        // Suppressed on a fresh folder without automation: nothing is marked seen.
        auto fresh = shared.path() / "fresh";
        Desktop off({ VELQUIN_DESKTOP, false, "never", fresh });
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(settings_text(fresh).find("\"introSeen\":true"), std::string::npos);
    }
    {
        // Replayed by its command over a window that had no intro: it covers the window, then ends.
        Desktop replay({ VELQUIN_DESKTOP, true, std::nullopt, config });
        ASSERT_GE(replay.sock, 0) << replay.log();
        EXPECT_EQ(base::json::write(replay.action("play_intro")), R"({"ok":true})");
        EXPECT_TRUE(until([&] { return listed(replay, "intro") && !listed(replay, "composer"); }, 10s));
        EXPECT_TRUE(until(
            [&] { return replay.at("/intro/playing") == Value(false) && listed(replay, "composer"); }, 15s));
    }
    {
        // Skipped with Escape: it leaves at once.
        Desktop skipped({ VELQUIN_DESKTOP, true, "play", config });
        ASSERT_GE(skipped.sock, 0);
        ASSERT_TRUE(until([&] { return listed(skipped, "intro"); }, 10s));
        ASSERT_TRUE(type(skipped.pid, "escape"));
        EXPECT_TRUE(until([&] { return skipped.at("/intro/playing") == Value(false); }, 3s));
    }
}

}
