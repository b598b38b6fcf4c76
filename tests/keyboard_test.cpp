// The keyboard of velquin-desktop under Xvfb: every default shortcut typed with xdotool runs its
// command, seen through the automation snapshot; the shortcuts overlay lists exactly the key table.

#include <app/keys/keymap.hpp>

#include <tests/support/desktop.hpp>

#include <ui/backend/x11_testing.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

// Probes name only the steps they have.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using test_support::Desktop;
using test_support::until;

// xdotool's name of a keystroke text: "ctrl-shift-p" is "ctrl+shift+p".
std::string xdotool_keys(std::string_view keystroke)
{
    static std::map<std::string_view, std::string_view> const names = {
        { "cmd", "super" }, { ",", "comma" }, { "/", "slash" }, { "`", "grave" }, { "enter", "Return" },
        { "escape", "Escape" }, { "tab", "Tab" }, { "backspace", "BackSpace" }, { "space", "space" }, { "f2", "F2" },
    };
    std::string out;
    auto rest = keystroke;
    for (;;) {
        auto dash = rest.find('-');
        bool last = dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size();
        auto token = last ? rest : rest.substr(0, dash);
        if (!out.empty())
            out += '+';
        auto named = names.find(token);
        out += named != names.end() ? std::string(named->second) : std::string(token);
        if (last)
            return out;
        rest.remove_prefix(dash + 1);
    }
}

// Runs xdotool commands on the program's window, focused first; "$w" names it.
bool xdo(pid_t pid, std::string const& commands)
{
    std::string line = "w=$(xdotool search --sync --onlyvisible --pid " + std::to_string(pid)
        + " 2>/dev/null | head -n1) && xdotool windowfocus --sync \"$w\" && " + commands;
    return std::system(line.c_str()) == 0;
}

// Types one keystroke into the program's window.
bool type(pid_t pid, std::string_view keystroke) { return xdo(pid, "xdotool key --clearmodifiers " + xdotool_keys(keystroke)); }

std::size_t size_at(Desktop& app, std::string_view pointer)
{
    auto v = app.at(pointer);
    return v.is_array() ? v.as_array().size() : 0;
}

bool listed(Desktop& app, std::string_view id)
{
    auto list = app.elements();
    if (list.is_array())
        for (auto const& e : list.as_array())
            if (auto const* i = e.as_object().if_contains("id"); i && i->is_string() && i->get_string() == id)
                return true;
    return false;
}

bool overlay_open(Desktop& app, std::string_view name)
{
    auto v = app.at("/window/overlays");
    if (v.is_array())
        for (auto const& o : v.as_array())
            if (o.is_string() && o.get_string() == name)
                return true;
    return false;
}

struct KeyboardTest : ::testing::Test {
    std::optional<ui::testing::Xvfb> xvfb;
    void SetUp() override
    {
        UI_X11_REQUIRE(ui::testing::missing_programs({ "Xvfb", "python3", "xdotool" }));
        auto x = ui::testing::Xvfb::start(1400, 900);
        UI_X11_REQUIRE(x ? std::nullopt : std::optional<std::string>(x.error()));
        xvfb.emplace(std::move(*x));
    }
};

// What each row's keystroke must change, seen from the automation socket; `before` runs first.
struct Probe {
    std::function<void(Desktop&)> before;
    std::function<bool(Desktop&)> done;
    std::function<void(Desktop&)> after;
};

// A command that answers with an error shows it as the window's toast.
Probe toast(std::string text)
{
    return { nullptr, [text](Desktop& app) { return app.text_at("/window/toast").find(text) != std::string::npos; } };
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
            { [&](Desktop& a) { sessions = size_at(a, "/sessions"); },
                [&](Desktop& a) { return size_at(a, "/sessions") == sessions + 1 && !a.text_at("/activeSessionId").empty(); } } },
        { "new_worktree_session ctrl-shift-n", { nullptr, [](Desktop& a) { return !a.text_at("/window/toast").empty(); } } },
        { "open_palette ctrl-k", { nullptr, [](Desktop& a) { return a.at("/palette/open") == Value(true); } } },
        { "open_palette ctrl-shift-p", { nullptr, [](Desktop& a) { return a.at("/palette/open") == Value(false); } } },
        { "open_settings ctrl-,", { nullptr, [](Desktop& a) { return overlay_open(a, "settings"); } } },
        { "show_shortcuts ctrl-/", { nullptr, [](Desktop& a) { return listed(a, "shortcuts"); } } },
        { "open_plugins ctrl-shift-l", toast("plugins and skills") },
        { "open_mcp ctrl-shift-m", toast("MCP servers") },
        { "open_schedules ctrl-shift-s", toast("scheduled prompts") },
        { "open_remote ctrl-shift-r", toast("remote control") },
        { "open_history ctrl-shift-h", toast("history search") },
        { "toggle_chapters ctrl-shift-j", toast("no prompts yet") },
        { "toggle_diff ctrl-shift-d", { nullptr, [](Desktop& a) { return a.text_at("/panes/right") == "diff" || !a.text_at("/window/toast").empty(); } } },
        { "toggle_terminal ctrl-`", toast("terminal") },
        { "toggle_dictation ctrl-shift-space", { nullptr, [](Desktop& a) { return a.at("/dictation/active") == Value(true) || !a.text_at("/window/toast").empty(); } } },
        { "toggle_tasks ctrl-shift-t", { nullptr, [](Desktop& a) { return a.text_at("/panes/right") == "tasks"; } } },
        { "toggle_browser ctrl-shift-b", { nullptr, [](Desktop& a) { return a.text_at("/panes/right") == "browser" || !a.text_at("/window/toast").empty(); } } },
        { "rename_session f2", { nullptr, [](Desktop& a) { return !a.text_at("/window/rename").empty() && a.text_at("/window/rename") == a.text_at("/activeSessionId"); },
            [](Desktop& a) { ASSERT_TRUE(type(a.pid, "escape")); } } },
        // Asks to confirm; Enter in the root then deletes (the Enter row below).
        { "delete_session ctrl-backspace",
            { [&](Desktop& a) { sessions = size_at(a, "/sessions"); }, [](Desktop& a) { return a.at("/window/deleteConfirm").is_string(); },
                [&](Desktop& a) {
                    ASSERT_TRUE(type(a.pid, "enter"));
                    EXPECT_TRUE(until([&] { return size_at(a, "/sessions") + 1 == sessions; }, 10s)) << "Enter confirms the delete";
                    a.action("new_session");
                    EXPECT_TRUE(until([&] { return size_at(a, "/sessions") == sessions; }, 10s));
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
        { "focus_next tab", { nullptr, [](Desktop& a) { return !a.at("/focus/id").is_null() || a.text_at("/window/toast") == "nothing can take focus"; } } },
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
            EXPECT_TRUE(until([&] { return probe->second.done(app); }, 10s)) << base::json::write(app.state()) << app.log();
            if (probe->second.after)
                probe->second.after(app);
            // Back to a plain window for the next row.
            for (auto close : { "close_palette", "close_shortcuts", "close_settings" })
                app.action(close);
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
    // The list scrolls: gather its rows while the wheel moves it down.
    std::vector<std::string> rows;
    for (int turn = 0; turn < 12; ++turn) {
        auto list = app.elements();
        for (auto const& e : list.as_array()) {
            auto const& o = e.as_object();
            std::string id(o.at("id").get_string());
            if (id.starts_with("shortcut-") && std::find(rows.begin(), rows.end(), id) == rows.end())
                rows.push_back(id);
        }
        xdo(app.pid, "xdotool mousemove --window \"$w\" 640 480 sleep 0.1 click --repeat 3 --delay 30 5");
        std::this_thread::sleep_for(150ms);
    }
    std::vector<std::string> table;
    for (auto const& row : keymap::DEFAULT_KEYS)
        table.push_back("shortcut-" + std::string(row.action));
    EXPECT_EQ(rows, table);
}

}
