// The controls of velquin-desktop's main window under Xvfb against the engine double, pressed as a
// user presses them: one table of controls, each clicked once with xdotool (or, for a backdrop,
// pressed beside its panel), with the command or change of view it must cause, seen through the
// automation socket; then the keys the root element itself listens for (typing into the composer
// from a control, the permission-mode menu's digits, the order of Escape); and the window painting
// on its own only while a turn runs.

#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <ui/backend/x11_testing.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using base::json::Value;
using test_support::Bounds;
using test_support::bounds_of;
using test_support::click_at;
using test_support::Desktop;
using test_support::hover;
using test_support::label_of;
using test_support::listed;
using test_support::open_overlays;
using test_support::overlay_open;
using test_support::press_keys;
using test_support::type_text;
using test_support::until;
using test_support::xdo;

struct ControlsTest : test_support::XvfbTest { };

// A key, then a moment for the window to draw what it did.
bool key(Desktop& app, std::string const& keys)
{
    bool ok = press_keys(app, keys);
    std::this_thread::sleep_for(200ms);
    return ok;
}

// How a row presses its control: a click in its middle; a press on a backdrop beside the panel
// it closes (the window's top left corner, which no panel covers), or beside a picture fitted in
// the middle of the window (its left edge, half way down); a click just inside the element's top
// left corner (a zoomed picture reaches past the window); the pointer moved over it; or moved
// over it and then Enter pressed.
enum class Press : std::uint8_t { middle, corner, edge, inside, hover, hover_enter };

bool press(Desktop& app, std::string const& id, Press how)
{
    std::optional<Bounds> b;
    if (!until([&] { return (b = bounds_of(app, id)).has_value(); }, 10s))
        return false;
    // A click aimed at the control goes where it has come to rest (a pane slides open, a list
    // settles its scroll a frame after it measures a new row).
    if (how == Press::middle || how == Press::inside)
        if (!(b = test_support::settled_bounds(app, id)))
            return false;
    switch (how) {
    case Press::corner:
        return click_at(app, 3, 3);
    case Press::edge:
        return click_at(app, 3, 410);
    case Press::inside:
        return click_at(app, static_cast<int>(std::max((*b)[0], 0.0) + 20),
            static_cast<int>(std::max((*b)[1], 0.0) + 20));
    case Press::hover:
        return hover(app, id);
    case Press::hover_enter:
        return hover(app, id) && press_keys(app, "Return");
    case Press::middle:
        break;
    }
    return click_at(app, static_cast<int>((*b)[0] + (*b)[2] / 2), static_cast<int>((*b)[1] + (*b)[3] / 2));
}

// The width an element was laid out with in the last frame, all of it (past the window's edge
// too), or -1.
double width_of(Desktop& app, std::string_view id)
{
    auto all = app.ask(R"({"cmd":"elements","all":true})");
    auto const* list = all.is_object() ? all.as_object().if_contains("elements") : nullptr;
    if (list && list->is_array())
        for (auto const& e : list->as_array())
            if (auto const& o = e.as_object(); o.at("id") == Value(id))
                if (auto const* b = o.if_contains("bounds"); b && b->is_array() && b->as_array().size() == 4)
                    return b->as_array()[2].to_number<double>();
    return -1;
}

// Whether an element has kept its place over two looks (a pane settles after it opens).
bool settled(Desktop& app, std::string_view id)
{
    std::optional<Bounds> last;
    return until([&] {
        auto now = bounds_of(app, id);
        bool same = now && last && *now == *last && (*now)[2] > 0;
        last = now;
        std::this_thread::sleep_for(150ms);
        return same;
    });
}

bool near(double a, double b)
{
    return std::abs(a - b) <= 1.5;
}

// A prompt sent from the composer, as the socket sends it; whether it was taken.
bool prompt(Desktop& app, std::string const& text)
{
    app.action("set_composer", R"({"text":")" + text + R"("})");
    return base::json::write(app.action("send")) == R"({"ok":true})";
}

int git(std::filesystem::path const& folder, std::string const& args)
{
    auto line = "git -C '" + folder.native() + "' -c user.name=Tester -c user.email=tester@example.com "
        + args + " >/dev/null 2>&1";
    return std::system(line.c_str());
}

std::size_t size_at(Desktop& app, std::string_view pointer)
{
    auto v = app.at(pointer);
    return v.is_array() ? v.as_array().size() : 0;
}

bool toast_has(Desktop& app, std::string_view text)
{
    return app.window_text("/toast").find(text) != std::string::npos;
}

// No overlay open and no toast: what a refused command from a plain control leaves.
bool nothing_shown(Desktop& app)
{
    return open_overlays(app) == 0 && app.window_text("/toast").empty();
}

// A listed session that is not the active one.
std::string another_session(Desktop& app)
{
    auto active = app.text_at("/activeSessionId");
    auto v = app.at("/sessions");
    if (v.is_array())
        for (auto const& s : v.as_array())
            if (auto id = std::string(s.as_object().at("id").get_string()); id != active)
                return id;
    return {};
}

// The snapshot's session row of this id.
Value session_row(Desktop& app, std::string const& id)
{
    auto v = app.at("/sessions");
    if (v.is_array())
        for (auto const& s : v.as_array())
            if (s.as_object().at("id").get_string() == id)
                return s;
    return nullptr;
}

// Whether the snapshot's group of that name holds the session.
bool in_group(Desktop& app, std::string_view name, std::string const& id)
{
    auto v = app.at("/groups");
    if (v.is_array())
        for (auto const& g : v.as_array())
            if (g.as_object().at("name") == Value(name))
                for (auto const& s : g.as_object().at("sessionIds").as_array())
                    if (s == Value(id))
                        return true;
    return false;
}

// One control of the table: the element pressed ("{s}" stands for the active session's id,
// "{m}" for the first message's), what it must cause, and how that shows.
struct Row {
    std::string id;
    std::string effect;
    std::function<bool(Desktop&)> done;
    std::function<void(Desktop&)> before = nullptr;
    Press how = Press::middle;
};

std::string filled(std::string id, Desktop& app)
{
    auto put = [&](std::string_view mark, std::string const& value) {
        if (auto at = id.find(mark); at != std::string::npos)
            id.replace(at, mark.size(), value);
    };
    put("{s}", app.text_at("/activeSessionId"));
    put("{m}", app.text_at("/transcript/0/id"));
    put("{p}", app.text_at("/activeProject"));
    return id;
}

void then_click_now(Desktop& a, std::string const& id)
{
    ASSERT_TRUE(press(a, filled(id, a), Press::middle)) << id;
}

// A row's first step: press another control that the row's own control appears under.
std::function<void(Desktop&)> then_click(std::string id)
{
    return [id](Desktop& a) { then_click_now(a, id); };
}

// Presses each row's control in turn after its first step, and waits for what it must cause; the
// report names every control pressed and its effect.
std::string press_rows(
    Desktop& app, std::vector<Row>& rows, std::function<std::string(std::string)> const& marks = nullptr)
{
    std::string report;
    for (auto& row : rows) {
        if (row.before)
            row.before(app);
        auto id = filled(row.id, app);
        if (marks)
            id = marks(id);
        SCOPED_TRACE(id + ": " + row.effect);
        [&] {
            ASSERT_TRUE(press(app, id, row.how))
                << "not drawn: " << base::json::write(app.ask(R"({"cmd":"elements","all":true})"));
            EXPECT_TRUE(until([&] { return row.done(app); }, 10s))
                << base::json::write(app.state()) << "\n"
                << base::json::write(app.ask(R"({"cmd":"elements","all":true})")) << app.log();
        }();
        if (::testing::Test::HasFatalFailure())
            break;
        report += id + " -> " + row.effect + "\n";
    }
    return report;
}

TEST_F(ControlsTest, EveryControlOfTheMainWindowDoesWhatItSays)
{
    // In place of the desktop's opener, one that notes what it was handed.
    test_support::TempDir bin;
    auto opened = bin.path() / "opened";
    test_support::write_file(
        bin.path() / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.native() + "'\n");
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
    char const* path = std::getenv("PATH");
    Desktop app({ VELQUIN_DESKTOP, true, std::nullopt, std::nullopt,
        { "PATH=" + bin.path().native() + ":" + (path ? path : "/usr/bin:/bin") } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();

    std::size_t sessions = 0;
    std::string first, other, text, keep;
    double fit = 0, natural = 0, top = 0;
    bool flag = false;
    auto count = [&](Desktop& a) { sessions = size_at(a, "/sessions"); };
    auto remember = [&](std::string pointer) {
        return [&, pointer](Desktop& a) { flag = a.at(pointer) == Value(true); };
    };
    auto flipped = [&](std::string pointer) {
        return [&, pointer](Desktop& a) { return a.at(pointer).is_bool() && a.at(pointer) != Value(flag); };
    };
    auto shows = [](std::string id) { return [id](Desktop& a) { return listed(a, id); }; };
    auto gone = [](std::string id) { return [id](Desktop& a) { return !listed(a, id); }; };
    auto pane
        = [](std::string name) { return [name](Desktop& a) { return a.text_at("/panes/right") == name; }; };
    auto toast = [](std::string text) { return [text](Desktop& a) { return toast_has(a, text); }; };
    auto open = [](std::string name) { return [name](Desktop& a) { return overlay_open(a, name); }; };
    auto closed = [](std::string name) { return [name](Desktop& a) { return !overlay_open(a, name); }; };

    std::vector<Row> rows = {
        // The sidebar's header and rows.
        { "new-session", "new_session: a session more, active",
            [&](Desktop& a) {
                return size_at(a, "/sessions") == sessions + 1 && !a.text_at("/activeSessionId").empty();
            },
            count },
        { "start-chip-0", "the starter's prompt becomes the composer text",
            [](Desktop& a) { return a.text_at("/composer/text").starts_with("Find and fix"); } },
        { "new-worktree-session", "new_session in a worktree: the double has no worktrees, its refusal shown",
            toast("worktree") },
        { "new-session", "new_session again",
            [&](Desktop& a) { return size_at(a, "/sessions") == sessions + 1; },
            [&](Desktop& a) {
                count(a);
                first = a.text_at("/activeSessionId");
            } },
        { "session-" + std::string("{first}"), "select_session: the first session active again",
            [&](Desktop& a) { return a.text_at("/activeSessionId") == first; } },
        { "menu-{s}", "the row's menu opens", shows("row-menu") },
        { "row-menu-backdrop", "a press beside it closes it", gone("row-menu"), nullptr, Press::corner },
        { "pin-{s}", "pin_session: the row pinned",
            [&](Desktop& a) { return session_row(a, first).as_object().at("pinned") == Value(true); },
            then_click("menu-{s}") },
        { "rename-{s}", "the rename field opens on the row",
            [&](Desktop& a) { return a.window_text("/rename") == first; }, then_click("menu-{s}") },
        { "new-group-{s}", "the new-group field opens in the row, the menu closed",
            [](Desktop& a) { return listed(a, "rename-field") && !listed(a, "row-menu"); },
            [](Desktop& a) {
                ASSERT_TRUE(key(a, "Escape"));
                then_click("menu-{s}")(a);
            } },
        { "delete-{s}", "asks to confirm the delete",
            [&](Desktop& a) { return a.window_text("/deleteConfirm") == first; },
            [](Desktop& a) {
                ASSERT_TRUE(key(a, "Escape"));
                ASSERT_TRUE(press(a, filled("menu-{s}", a), Press::middle));
            } },
        { "delete-no-{s}", "keeps the session",
            [](Desktop& a) { return a.window_at("/deleteConfirm").is_null(); } },
        { "delete-yes-{s}", "delete_session: the session gone",
            [&](Desktop& a) { return session_row(a, first).is_null(); },
            [&](Desktop& a) {
                count(a);
                then_click("menu-{s}")(a);
                then_click("delete-{s}")(a);
            } },
        { "sidebar-search", "the session search opens", shows("search-input"),
            [](Desktop& a) { a.action("new_session"); } },
        { "search-close", "and closes", gone("search-input") },
        { "history", "open_history", open("history") },
        { "history-close", "close_history", closed("history") },
        { "history-backdrop", "close_history from a press beside the panel", closed("history"),
            then_click("history"), Press::corner },
        { "history-item-{other}", "open_history_hit: that session active, the overlay closed",
            [&](Desktop& a) { return a.text_at("/activeSessionId") == other && !overlay_open(a, "history"); },
            [&](Desktop& a) {
                other = another_session(a);
                then_click_now(a, "history");
            } },
        { "split-{other}", "open_split: the other session beside the active one",
            [&](Desktop& a) {
                return a.text_at("/split/sessionIds/0") == other || a.text_at("/split/sessionIds/1") == other;
            },
            [&](Desktop& a) {
                other = another_session(a);
                ASSERT_TRUE(hover(a, "session-" + other));
                then_click_now(a, "menu-" + other);
            } },
        { "split-close", "close_split only: the active session stays",
            [&](Desktop& a) {
                return size_at(a, "/split/sessionIds") == 0 && a.text_at("/activeSessionId") != other;
            } },
        { "split-header", "select_session: the split session becomes the active one",
            [&](Desktop& a) { return a.text_at("/activeSessionId") == other; },
            [&](Desktop& a) { a.action("open_split", R"({"id":")" + other + R"("})"); } },
        { "section-folder:{p}", "the folder's section folds: its rows hidden",
            [&](Desktop& a) { return !listed(a, "session-" + other); } },
        { "section-folder:{p}", "and unfolds", [&](Desktop& a) { return listed(a, "session-" + other); } },
        { "plugins-row", "open_plugins: the plugins dialog", open("plugins") },
        { "plugins-close", "close_plugins", closed("plugins") },
        { "schedules", "open_schedules: the scheduled tasks dialog opens", shows("schedule-when") },
        { "schedules-close", "its close button closes it", gone("schedule-when") },
        { "more-row", "the More menu opens", shows("more-menu") },
        { "more-menu-backdrop", "a press beside it closes it", gone("more-menu"), nullptr, Press::corner },
        { "more-mcp", "the More menu closed, then open_mcp: the dialog",
            [](Desktop& a) { return overlay_open(a, "mcp") && !listed(a, "more-menu"); },
            then_click("more-row") },
        { "mcp-close", "close_mcp", closed("mcp") },
        { "providers-row", "the More menu closed, then open_providers: the dialog",
            [](Desktop& a) { return overlay_open(a, "providers") && !listed(a, "more-menu"); },
            then_click("more-row") },
        { "providers-close", "close_providers", closed("providers") },
        { "remote-row", "the More menu closed, then open_remote: the dialog",
            [](Desktop& a) { return overlay_open(a, "remote") && !listed(a, "more-menu"); },
            then_click("more-row") },
        { "remote-close", "close_remote", closed("remote") },
        { "more-updates", "the More menu closed, then open_updates, not check_update",
            [](Desktop& a) {
                return !listed(a, "more-menu") && listed(a, "updates")
                    && a.text_at("/update/status") != "checking";
            },
            then_click("more-row") },
        { "updates-close", "close_updates", closed("updates") },
        { "more-shortcuts", "open_shortcuts", open("shortcuts"), then_click("more-row") },
        { "shortcuts-close", "close_shortcuts", closed("shortcuts") },
        { "shortcuts-backdrop", "close_shortcuts from a press beside the panel", closed("shortcuts"),
            [](Desktop& a) {
                a.action("open_shortcuts");
                ASSERT_TRUE(until([&] { return listed(a, "shortcuts"); }));
            },
            Press::corner },
        { "user-row", "the footer menu opens", shows("account-menu") },
        { "notifications-row", "set_setting notifications: the negation", flipped("/settings/notifications"),
            remember("/settings/notifications") },
        { "keep-awake-row", "set_setting keepAwake: the negation, the menu still open",
            flipped("/settings/keepAwake"), remember("/settings/keepAwake") },
        { "theme-dark", "set_setting theme dark",
            [](Desktop& a) { return a.text_at("/settings/theme") == "dark"; } },
        { "theme-light", "set_setting theme light",
            [](Desktop& a) { return a.text_at("/settings/theme") == "light"; } },
        { "theme-system", "set_setting theme system",
            [](Desktop& a) { return a.text_at("/settings/theme") == "system"; } },
        { "account-menu-backdrop", "a press beside it closes it", gone("account-menu"), nullptr,
            Press::corner },
        { "settings-row", "the footer menu closed, then open_settings: the panel",
            [](Desktop& a) { return overlay_open(a, "settings") && !listed(a, "account-menu"); },
            then_click("user-row") },
        { "settings-close", "close_settings", closed("settings") },
        { "collapse-sidebar", "the sidebar hides", shows("expand-sidebar") },
        { "expand-sidebar", "the sidebar shows again", shows("collapse-sidebar") },
        // The title bar.
        { "rail-toggle", "set_rail: the rail hidden",
            [](Desktop& a) { return a.at("/panes/rail") == Value(false); } },
        { "rail-toggle", "set_rail: the rail shown",
            [](Desktop& a) { return a.at("/panes/rail") == Value(true); } },
        { "diff-toggle", "the changes pane opens", pane("diff") },
        { "diff-pane-close", "close_pane", pane("none") },
        { "tasks-toggle", "the tasks pane opens", pane("tasks") },
        { "tasks-pane-close", "close_pane", pane("none") },
        { "file-copy-path", "copies the file's path, toast \"Copied the path\"",
            [](Desktop& a) {
                return a.text_at("/clipboard/text").ends_with("/README.md")
                    && toast_has(a, "Copied the path");
            },
            [](Desktop& a) { a.action("open_file", R"({"path":"README.md","line":1})"); } },
        { "file-view-source", "the markdown file shown as its source", gone("file-preview") },
        { "file-view-preview", "and rendered again", shows("file-preview") },
        { "file-pane-open", "hands the file to the desktop's opener, nothing else",
            [&](Desktop& a) {
                return test_support::read_file(opened).find("README.md") != std::string::npos
                    && a.text_at("/panes/right") == "file";
            } },
        { "file-tab-close", "close_pane", pane("none") },
        { "file-pane-close", "close_pane", pane("none"),
            [](Desktop& a) { a.action("open_file", R"({"path":"README.md","line":1})"); } },
        { "plan-pane-close", "close_pane", pane("none"),
            [](Desktop& a) { a.action("open_pane", R"({"pane":"plan"})"); } },
        { "terminal-toggle", "open_pane terminal", pane("terminal") },
        { "browser-toggle", "open_pane browser", pane("browser") },
        // The composer.
        { "mode-pill", "the permission-mode menu opens", shows("mode-menu"),
            [](Desktop& a) {
                // The conversation at its full width: the split view stays open when only its pane closes.
                auto frames = a.window_at("/frames");
                a.action("close_split");
                a.action("open_pane", R"({"pane":"none"})");
                // The pills move with the split gone: pressed where a frame drawn since shows them.
                ASSERT_TRUE(until([&] { return a.window_at("/frames") != frames; }));
            } },
        { "mode-plan", "set_permission_mode plan: the pill says so, the menu closed",
            [](Desktop& a) {
                return label_of(a, "mode-pill").ends_with("Plan") && !listed(a, "mode-menu");
            } },
        { "context-ring", "the usage popover opens", shows("usage-popover") },
        { "composer", "a press outside the popover closes it, the composer focused",
            [](Desktop& a) { return !listed(a, "usage-popover") && a.text_at("/focus/id") == "composer"; } },
        { "send", "send: the prompt posted, the composer empty",
            [](Desktop& a) { return size_at(a, "/transcript") >= 1 && a.text_at("/composer/text").empty(); },
            [](Desktop& a) { a.action("set_composer", R"({"text":"hello"})"); } },
        { "model-pill", "open_model_picker: the picker with its search field", shows("model-picker") },
        { "model-picker-connect", "open_providers: the dialog in the picker's place",
            [](Desktop& a) { return overlay_open(a, "providers") && !listed(a, "model-picker"); } },
        { "providers-close", "close_providers", closed("providers") },
        { "dictation", "toggle_dictation (no recorder here: refused, nothing shown)",
            [](Desktop& a) { return a.at("/dictation/active") == Value(true) || nothing_shown(a); },
            [](Desktop& a) {
                ASSERT_TRUE(until([&] { return a.at("/sessions/0/running") == Value(false); }));
            } },
        // The transcript's message actions.
        { "copy-message-{m}", "copies the message",
            [](Desktop& a) { return !a.text_at("/clipboard/text").empty(); },
            [](Desktop& a) { a.action("stop_dictation"); } },
        { "fork-message-{m}", "fork_session: a new session, active",
            [&](Desktop& a) { return a.text_at("/activeSessionId") != first; },
            [&](Desktop& a) { first = a.text_at("/activeSessionId"); } },
        // The rail.
        { "rail-memory", "open_memory", open("memory") },
        { "memory-backdrop", "close_memory from a press beside the panel", closed("memory"), nullptr,
            Press::corner },
        // The palette.
        { "palette-item-toggle_tasks", "run_palette_item: the tasks pane", pane("tasks"),
            [](Desktop& a) {
                ASSERT_TRUE(key(a, "ctrl+k"));
                ASSERT_TRUE(until([&] { return a.at("/palette/open") == Value(true); }));
            } },
        { "palette-close", "close_palette", [](Desktop& a) { return a.at("/palette/open") == Value(false); },
            [](Desktop& a) {
                ASSERT_TRUE(key(a, "ctrl+k"));
                ASSERT_TRUE(until([&] { return listed(a, "palette-close"); }));
            } },
        { "palette-backdrop", "close_palette from a press beside the panel",
            [](Desktop& a) { return a.at("/palette/open") == Value(false); },
            [](Desktop& a) {
                ASSERT_TRUE(key(a, "ctrl+k"));
                ASSERT_TRUE(until([&] { return listed(a, "palette"); }));
            },
            Press::corner },
        // The rail: its Context section and the compaction it offers once a turn has counts.
        { "rail-context", "the Context section opens, offering compaction", shows("rail-compact"),
            [&](Desktop& a) {
                first = a.text_at("/activeSessionId");
                a.action("new_session");
                ASSERT_TRUE(until([&] {
                    auto now = a.text_at("/activeSessionId");
                    return !now.empty() && now != first;
                }));
                ASSERT_TRUE(prompt(a, "look around"));
                ASSERT_TRUE(until([&] {
                    return a.no_turn_running() && a.at("/usage/contextTokens") == Value(168);
                })) << base::json::write(a.at("/usage"));
                // The rail shows when no side pane takes its place.
                a.action("open_pane", R"({"pane":"none"})");
                a.action("set_rail", R"({"open":true})");
            } },
        { "rail-compact", "compact_session: its outcome said in a toast",
            [](Desktop& a) {
                return toast_has(a, "Compacting failed") || toast_has(a, "Session compacted");
            } },
        { "rail-context", "and closes", gone("rail-compact") },
        // The tasks pane: a real shell left running by the turn.
        { "task-0", "the shell's command and output unfold", shows("task-out-0"),
            [](Desktop& a) {
                ASSERT_TRUE(prompt(a, "build it in the background"));
                ASSERT_TRUE(until([&] { return a.text_at("/tasks/0/status") == "running"; }))
                    << base::json::write(a.at("/tasks"));
                a.action("open_pane", R"({"pane":"tasks"})");
            } },
        { "task-0", "and fold again", gone("task-out-0") },
        { "task-stop-0", "stop_task: the shell ends and is counted as finished", shows("tasks-finished") },
        { "tasks-finished", "the finished tasks listed", shows("task-0") },
        { "tasks-finished", "and hidden again", gone("task-0") },
        { "tasks-pane-close", "an ordinary session in the split view stays when the pane closes",
            [&](Desktop& a) {
                return a.text_at("/panes/right") == "none" && size_at(a, "/split/sessionIds") > 0;
            },
            [&](Desktop& a) {
                other = another_session(a);
                ASSERT_EQ(base::json::write(a.action("open_split", R"({"id":")" + other + R"("})")),
                    R"({"ok":true})");
            } },
        // The memory panel: a search's hits, and leaving the forget flow.
        { "memory-hit-0", "selects the hit",
            [](Desktop& a) {
                return a.text_at("/memory/selected/kind") == "hit"
                    && a.at("/memory/selected/index") == Value(0);
            },
            [](Desktop& a) {
                a.action("close_split");
                a.action("open_memory");
                ASSERT_TRUE(until([&] { return overlay_open(a, "memory"); }));
                ASSERT_TRUE(key(a, "ctrl+a"));
                ASSERT_TRUE(type_text(a, "tabs"));
                ASSERT_TRUE(key(a, "Return"));
                ASSERT_TRUE(until([&] {
                    return size_at(a, "/memory/hits") == 2 && listed(a, "memory-hit-1");
                })) << base::json::write(a.at("/memory"));
            } },
        { "memory-forget", "asks the engine what would be forgotten",
            [](Desktop& a) { return a.at("/memory/forget/preview").is_array(); } },
        { "memory-forget-cancel", "the forget flow dropped",
            [](Desktop& a) { return a.at("/memory/forget").is_null(); } },
        { "memory-hit-1", "another row selected while the confirmation shows: the confirmation goes",
            [](Desktop& a) {
                return a.at("/memory/selected/index") == Value(1) && a.at("/memory/forget").is_null();
            },
            [](Desktop& a) {
                then_click_now(a, "memory-forget");
                ASSERT_TRUE(until([&] { return a.at("/memory/forget/preview").is_array(); }));
            } },
        { "memory-close", "close_memory", closed("memory") },
        // The session list under the pointer, and a folder's "+".
        { "session-{other}", "the row under the pointer shows its menu button",
            [&](Desktop& a) { return listed(a, "menu-" + other); },
            [&](Desktop& a) { other = another_session(a); }, Press::hover },
        { "sidebar-search", "the pointer gone from the row: its menu button goes",
            [&](Desktop& a) { return !listed(a, "menu-" + other); }, nullptr, Press::hover },
        // A group made from another row's menu, the session taken out of it and put back; no item
        // also presses the row beneath it.
        { "rename-field", "Enter with a name in the new-group field: create_group, the session moved into it",
            [&](Desktop& a) {
                return in_group(a, "Reviews", other) && a.text_at("/activeSessionId") == keep;
            },
            [&](Desktop& a) {
                keep = a.text_at("/activeSessionId");
                ASSERT_TRUE(hover(a, "session-" + other));
                then_click_now(a, "menu-" + other);
                then_click_now(a, "new-group-" + other);
                ASSERT_TRUE(until([&] { return listed(a, "rename-field"); }));
                ASSERT_TRUE(type_text(a, "Reviews"));
            },
            Press::hover_enter },
        { "ungroup-{other}", "Remove from Reviews: the session in no group",
            [&](Desktop& a) {
                return !in_group(a, "Reviews", other) && a.text_at("/activeSessionId") == keep;
            },
            [&](Desktop& a) {
                ASSERT_TRUE(hover(a, "session-" + other));
                then_click_now(a, "menu-" + other);
            } },
        { "move-Reviews-{other}", "Move to Reviews: back in the group",
            [&](Desktop& a) {
                return in_group(a, "Reviews", other) && a.text_at("/activeSessionId") == keep;
            },
            [&](Desktop& a) {
                ASSERT_TRUE(hover(a, "session-" + other));
                then_click_now(a, "menu-" + other);
            } },
        { "section-new-folder:{k}", "new_session in that folder, though another folder was current",
            [&](Desktop& a) {
                return size_at(a, "/sessions") == sessions + 1 && a.text_at("/activeProject") == keep;
            },
            [&](Desktop& a) {
                keep = a.text_at("/activeProject");
                count(a);
                auto second = a.dir.path() / "second";
                std::filesystem::create_directories(second);
                a.action("open_project", R"({"path":")" + second.native() + R"("})");
                ASSERT_TRUE(until([&] { return a.text_at("/activeProject") == second.native(); }));
            } },
        // The lightbox over a picture of the file pane, larger than the window.
        { "file-page-0", "the picture opens in the lightbox, fitted to the window",
            [&](Desktop& a) { return (fit = width_of(a, "lightbox-image")) > 0 && fit <= 1280 - 96; },
            [&](Desktop& a) {
                test_support::write_file(std::filesystem::path(keep) / "docs" / "wide.svg",
                    R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="1000"><rect width="2000" height="1000" fill="#d97757"/></svg>)");
                a.action("open_file", R"({"path":"docs/wide.svg"})");
                ASSERT_TRUE(until([&] { return listed(a, "file-page-0"); }))
                    << base::json::write(a.at("/file"));
                ASSERT_TRUE(settled(a, "file-page-0"));
            } },
        { "lightbox-in", "zoom in: natural size",
            [&](Desktop& a) { return (natural = width_of(a, "lightbox-image")) > fit + 1; } },
        { "lightbox-in", "zoom in: twice that",
            [&](Desktop& a) { return near(width_of(a, "lightbox-image"), 2 * natural); } },
        { "lightbox-in", "zoom in at twice: stays",
            [&](Desktop& a) { return near(width_of(a, "lightbox-image"), 2 * natural); } },
        { "lightbox-out", "zoom out: natural size",
            [&](Desktop& a) { return near(width_of(a, "lightbox-image"), natural); } },
        { "lightbox-out", "zoom out: fitted",
            [&](Desktop& a) { return near(width_of(a, "lightbox-image"), fit); } },
        { "lightbox-out", "zoom out when fitted: stays",
            [&](Desktop& a) { return near(width_of(a, "lightbox-image"), fit); } },
        { "lightbox-image", "a click on the picture: natural size",
            [&](Desktop& a) { return near(width_of(a, "lightbox-image"), natural); }, nullptr,
            Press::inside },
        { "lightbox-image", "again: twice that",
            [&](Desktop& a) { return near(width_of(a, "lightbox-image"), 2 * natural); }, nullptr,
            Press::inside },
        { "lightbox-image", "again: fitted",
            [&](Desktop& a) { return near(width_of(a, "lightbox-image"), fit); }, nullptr, Press::inside },
        { "lightbox-fit", "fitted in one step from twice the size",
            [&](Desktop& a) { return near(width_of(a, "lightbox-image"), fit); },
            [](Desktop& a) {
                then_click_now(a, "lightbox-in");
                then_click_now(a, "lightbox-in");
            } },
        { "lightbox-close", "the lightbox closes, the pane stays",
            [](Desktop& a) { return !listed(a, "lightbox-image") && listed(a, "file-page-0"); } },
        { "file-page-0", "with the sidebar hidden the lightbox still shows", shows("lightbox-image"),
            [](Desktop& a) {
                then_click_now(a, "collapse-sidebar");
                ASSERT_TRUE(until([&] { return listed(a, "expand-sidebar"); }));
            } },
        { "lightbox-backdrop", "a press beside the picture closes it", gone("lightbox-image"), nullptr,
            Press::edge },
        // The changes pane over the agent's edit, review comments, and a push to a real remote.
        { "diff-file-0", "the list brought to the file's section",
            [&](Desktop& a) {
                auto b = bounds_of(a, "diff-section-0");
                return b && (*b)[1] <= top;
            },
            [&](Desktop& a) {
                ASSERT_TRUE(prompt(a, "please edit the notes"));
                ASSERT_TRUE(until([&] { return a.at("/pending/permission").is_object(); }));
                a.action("permission_reply", R"({"reply":"once"})");
                ASSERT_TRUE(until([&] { return a.no_turn_running(); }));
                a.action("open_pane", R"({"pane":"diff"})");
                ASSERT_TRUE(until([&] { return listed(a, "diff-line-0-1"); }))
                    << base::json::write(a.at("/diff"));
                ASSERT_TRUE(settled(a, "diff-section-0"));
                top = (*bounds_of(a, "diff-section-0"))[1];
            } },
        { "diff-section-0", "the file's section folds: its rows hidden", gone("diff-line-0-1") },
        { "diff-section-0", "and unfolds", shows("diff-line-0-1") },
        { "diff-comment-add-0-1", "a comment field opens under the row", shows("diff-comment-save"),
            [](Desktop& a) { ASSERT_TRUE(hover(a, "diff-line-0-1")); } },
        { "diff-comment-remove-0", "remove_diff_comment: the comment typed and added is gone",
            [](Desktop& a) { return size_at(a, "/diff/comments") == 0; },
            [](Desktop& a) {
                ASSERT_TRUE(type_text(a, "keep the title"));
                ASSERT_TRUE(key(a, "Return"));
                ASSERT_TRUE(until([&] { return a.text_at("/diff/comments/0/text") == "keep the title"; }))
                    << base::json::write(a.at("/diff"));
            } },
        { "git-push", "git_push: the commit ahead reaches the remote",
            [&](Desktop& a) {
                auto remote = a.dir.path() / "remote.git";
                return toast_has(a, "Pushed") && git(remote, "rev-parse main") == 0
                    && test_support::read_file(a.dir.path() / "head") != ""
                    && std::system(("test \"$(git --git-dir='" + remote.native()
                           + "' rev-parse main)\" = \"$(cat '" + (a.dir.path() / "head").native() + "')\"")
                                       .c_str())
                    == 0;
            },
            [&](Desktop& a) {
                auto work = std::filesystem::path(keep);
                auto remote = a.dir.path() / "remote.git";
                ASSERT_EQ(std::system(("git init -q --bare -b main '" + remote.native() + "'").c_str()), 0);
                ASSERT_EQ(git(work, "init -q -b main"), 0);
                ASSERT_EQ(git(work, "add README.md"), 0);
                ASSERT_EQ(git(work, "commit -q -m First"), 0);
                ASSERT_EQ(git(work, "remote add origin '" + remote.native() + "'"), 0);
                ASSERT_EQ(git(work, "push -q -u origin main"), 0);
                test_support::write_file(work / "README.md", "the project, pushed\n");
                ASSERT_EQ(git(work, "commit -q -am Second"), 0);
                ASSERT_EQ(std::system(("git -C '" + work.native() + "' rev-parse HEAD > '"
                              + (a.dir.path() / "head").native() + "'")
                                          .c_str()),
                    0);
                a.action("refresh_git");
                ASSERT_TRUE(until([&] { return label_of(a, "git-push") == "Push \u21911"; }))
                    << label_of(a, "git-push") << base::json::write(a.at("/git"));
            } },
        // The palette and history rows under the pointer: the row hovered is the one Enter runs.
        { "palette-item-theme_dark", "hovered, then Enter: that row runs",
            [](Desktop& a) {
                return a.text_at("/settings/theme") == "dark" && a.at("/palette/open") == Value(false);
            },
            [](Desktop& a) {
                then_click_now(a, "expand-sidebar");
                ASSERT_TRUE(key(a, "ctrl+k"));
                ASSERT_TRUE(until([&] { return a.at("/palette/open") == Value(true); }));
                ASSERT_TRUE(type_text(a, "Theme"));
                ASSERT_TRUE(until([&] { return listed(a, "palette-item-theme_dark"); }));
            },
            Press::hover_enter },
        { "palette-item-theme_light", "a click runs its row whichever row is selected",
            [](Desktop& a) { return a.text_at("/settings/theme") == "light"; },
            [](Desktop& a) {
                ASSERT_TRUE(key(a, "ctrl+k"));
                ASSERT_TRUE(until([&] { return a.at("/palette/open") == Value(true); }));
                ASSERT_TRUE(type_text(a, "Theme"));
                ASSERT_TRUE(until([&] { return listed(a, "palette-item-theme_dark"); }));
                ASSERT_TRUE(hover(a, "palette-item-theme_dark"));
            } },
        { "history-item-{k}", "hovered, then Enter: that session opens",
            [&](Desktop& a) { return a.text_at("/activeSessionId") == keep && !overlay_open(a, "history"); },
            [&](Desktop& a) {
                a.action("set_setting", R"({"key":"theme","value":"system"})");
                then_click_now(a, "history");
                ASSERT_TRUE(until([&] { return size_at(a, "/history/results") >= 3; }))
                    << base::json::write(a.at("/history"));
                // Neither the first hit (selected when it opens) nor the active session.
                auto active = a.text_at("/activeSessionId");
                keep = a.text_at("/history/results/1/sessionId");
                if (keep == active)
                    keep = a.text_at("/history/results/2/sessionId");
            },
            Press::hover_enter },
    };

    auto marks = [&](std::string id) {
        for (auto [mark, value] :
            { std::pair { "{first}", &first }, { "{other}", &other }, { "{k}", &keep } })
            if (auto at = id.find(mark); at != std::string::npos)
                id.replace(at, std::string_view(mark).size(), *value);
        return id;
    };
    RecordProperty("controls", press_rows(app, rows, marks));
}

// A session with a subagent, as an engine with a recorded session tree serves it: the subagent's
// row opens its session in the tasks pane, its long brief opens and closes, the back button and
// the pane's close both leave it; and the memory panel's standing rule is selected by its row.
TEST_F(ControlsTest, ASubagentOpensInTheTasksPaneAndItsBriefFolds)
{
    test_support::TempDir scenario;
    auto folder = (scenario.path() / "site").native();
    auto session = [&](std::string id, std::string title, std::string parent) {
        return R"({"id":")" + id + R"(","title":")" + title + R"(","directory":")" + folder + R"(",)"
            + (parent.empty() ? "" : R"("parentID":")" + parent + R"(",)")
            + R"("time":{"created":1700000000000,"updated":1700000001000}})";
    };
    std::string brief;
    for (int i = 1; i <= 9; ++i)
        brief += "- Step " + std::to_string(i) + ": read the parser's tests and note what fails\\n";
    auto path = test_support::write_file(scenario.path() / "scenario.json",
        R"({"routes": [
            {"method": "GET", "path": "/session", "body": [)"
            + session("ses_main", "Fix the parser", "") + ","
            + session("ses_sub", "Read the tests (@explore subagent)", "ses_main") + R"(]},
            {"method": "GET", "path": "/memory", "body": {"status": "builtin", "memories": 0, "records": 0, "rules": ["Always run the tests first"]}},
            {"method": "GET", "path": "/memory/search", "body": [{"text": "The parser skips empty lines"}]},
            {"method": "GET", "path": "/permission", "body": []},
            {"method": "GET", "path": "/question", "body": []}
        ],
        "storage": [
            {"info": {"id": "msg_1", "sessionID": "ses_sub", "role": "user", "time": {"created": 1700000000000}},
             "parts": [{"id": "prt_1", "sessionID": "ses_sub", "messageID": "msg_1", "type": "text", "text": ")"
            + brief + R"("}]},
            {"info": {"id": "msg_2", "sessionID": "ses_sub", "role": "assistant", "parentID": "msg_1",
                      "providerID": "acme", "modelID": "acme-small", "mode": "explore", "agent": "explore",
                      "path": {"cwd": ")"
            + folder + R"(", "root": ")" + folder + R"("}, "cost": 0,
                      "tokens": {"input": 0, "output": 0, "reasoning": 0, "cache": {"read": 0, "write": 0}},
                      "time": {"created": 1700000000500, "completed": 1700000000900}},
             "parts": [{"id": "prt_2", "sessionID": "ses_sub", "messageID": "msg_2", "type": "text", "text": "Two tests fail on empty lines."}]}
        ]})");
    Desktop app({ VELQUIN_DESKTOP, true, std::nullopt, std::nullopt,
        { "VELQUIN_DOUBLE_SCENARIO=" + path.native() } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready() && size_at(app, "/sessions") == 2; }))
        << base::json::write(app.at("/sessions")) << app.log();
    ASSERT_EQ(base::json::write(app.action("select_session", R"({"id":"ses_main"})")), R"({"ok":true})");
    ASSERT_EQ(base::json::write(app.action("open_pane", R"({"pane":"tasks"})")), R"({"ok":true})");

    auto docked = [](Desktop& a) {
        return a.at("/split/docked") == Value(true) && a.text_at("/split/sessionIds/1") == "ses_sub";
    };
    auto no_split = [](Desktop& a) { return size_at(a, "/split/sessionIds") == 0; };
    std::vector<Row> rows = {
        { "task-0", "open_subagent: its session shown in the pane",
            [&](Desktop& a) {
                return docked(a) && listed(a, "subagent-back") && a.text_at("/panes/right") == "tasks";
            },
            // The subagent has finished: its row is among the finished tasks.
            then_click("tasks-finished") },
        { "subagent-brief-more", "the whole brief shown",
            [](Desktop& a) { return label_of(a, "subagent-brief-more") == "Show less of the brief"; } },
        { "subagent-brief-more", "and clipped again",
            [](Desktop& a) { return label_of(a, "subagent-brief-more") == "Show more of the brief"; } },
        { "subagent-composer",
            "Enter in its field: message_subagent (this engine refuses it: said in a toast)",
            [](Desktop& a) { return toast_has(a, "Could not message the subagent"); },
            [](Desktop& a) {
                then_click_now(a, "subagent-composer");
                ASSERT_TRUE(type_text(a, "  and the README too "));
            },
            Press::hover_enter },
        { "subagent-back", "close_split: the list of tasks again",
            [&](Desktop& a) { return no_split(a) && listed(a, "task-0"); } },
        { "tasks-pane-close", "with the subagent shown: the split view and the pane close together",
            [&](Desktop& a) { return no_split(a) && a.text_at("/panes/right") == "none"; },
            [&](Desktop& a) {
                then_click_now(a, "task-0");
                ASSERT_TRUE(until([&] { return docked(a); }));
            } },
        { "memory-rule-0", "selects the standing rule",
            [](Desktop& a) {
                return a.text_at("/memory/selected/kind") == "rule"
                    && a.at("/memory/selected/index") == Value(0);
            },
            [](Desktop& a) {
                a.action("open_memory");
                ASSERT_TRUE(until([&] { return overlay_open(a, "memory"); }));
                // Its first search has answered, its hit selected, and the row stays where it is drawn.
                ASSERT_TRUE(until([&] { return a.text_at("/memory/selected/kind") == "hit"; }))
                    << base::json::write(a.at("/memory"));
                ASSERT_TRUE(settled(a, "memory-rule-0"));
            } },
    };
    RecordProperty("controls", press_rows(app, rows));
}

// The keys the root element listens for itself: typing from a control goes to the composer (a
// space presses the control instead, and nothing is typed while an overlay is open), the
// permission-mode menu's digits, and Escape's order: a pending delete first, then the popovers,
// then the running turn, then the side pane.
TEST_F(ControlsTest, TheRootTypesIntoTheComposerTakesTheMenuDigitsAndOrdersEscape)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    app.action("new_session");
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); }));

    // A press on the rail's toggle gives it the keyboard; "a" then goes to the composer, once.
    auto rail = app.at("/panes/rail");
    ASSERT_TRUE(press(app, "rail-toggle", Press::middle));
    ASSERT_TRUE(
        until([&] { return app.text_at("/focus/id") == "rail-toggle" && app.at("/panes/rail") != rail; }));
    ASSERT_TRUE(key(app, "a"));
    EXPECT_TRUE(until([&] {
        return app.text_at("/composer/text") == "a" && app.text_at("/focus/id") == "composer";
    })) << base::json::write(app.at("/composer"))
        << app.text_at("/focus/id");
    // A space on a focused control presses it and types nothing.
    ASSERT_TRUE(press(app, "rail-toggle", Press::middle));
    ASSERT_TRUE(
        until([&] { return app.text_at("/focus/id") == "rail-toggle" && app.at("/panes/rail") == rail; }));
    ASSERT_TRUE(key(app, "space"));
    EXPECT_TRUE(until([&] { return app.at("/panes/rail") != rail; })) << "Space presses the control";
    EXPECT_EQ(app.text_at("/composer/text"), "a");
    // With an overlay open nothing is typed into the composer.
    app.action("open_shortcuts");
    ASSERT_TRUE(until([&] { return overlay_open(app, "shortcuts"); }));
    ASSERT_TRUE(key(app, "b"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(app.text_at("/composer/text"), "a");
    app.action("close_shortcuts");
    ASSERT_TRUE(until([&] { return !overlay_open(app, "shortcuts"); }));

    // The menu's digits: Shift+3 is not a digit press, 3 is Accept edits.
    ASSERT_TRUE(press(app, "mode-pill", Press::middle));
    ASSERT_TRUE(until([&] { return listed(app, "mode-menu"); }));
    ASSERT_TRUE(key(app, "shift+3"));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(listed(app, "mode-menu"));
    ASSERT_TRUE(key(app, "3"));
    EXPECT_TRUE(until([&] {
        return !listed(app, "mode-menu") && label_of(app, "mode-pill") == "Permission mode: Accept edits";
    })) << label_of(app, "mode-pill");
    EXPECT_EQ(app.text_at("/composer/text"), "a");

    // A turn that waits for a permission keeps running.
    app.action("set_composer", R"({"text":"please edit the notes"})");
    app.action("send");
    ASSERT_TRUE(until([&] {
        return app.at("/sessions/0/running") == Value(true) && app.at("/pending/permission").is_object();
    })) << base::json::write(app.state());
    // Escape with a delete asked for and the turn running: only the confirmation goes.
    ASSERT_TRUE(press(app, "rail-toggle", Press::middle));
    ASSERT_TRUE(until([&] { return app.text_at("/focus/id") == "rail-toggle"; }));
    ASSERT_TRUE(key(app, "ctrl+BackSpace"));
    ASSERT_TRUE(until([&] { return app.window_at("/deleteConfirm").is_string(); }));
    ASSERT_TRUE(key(app, "Escape"));
    EXPECT_TRUE(until([&] { return app.window_at("/deleteConfirm").is_null(); }));
    EXPECT_EQ(app.at("/sessions/0/running"), Value(true));
    // Then an open popover goes, and the turn still runs.
    ASSERT_TRUE(press(app, "context-ring", Press::middle));
    ASSERT_TRUE(until([&] { return listed(app, "usage-popover"); }));
    ASSERT_TRUE(key(app, "Escape"));
    EXPECT_TRUE(until([&] { return !listed(app, "usage-popover"); }));
    EXPECT_EQ(app.at("/sessions/0/running"), Value(true));
    // Then the turn stops.
    ASSERT_TRUE(key(app, "Escape"));
    EXPECT_TRUE(until([&] { return app.at("/sessions/0/running") == Value(false); })) << app.log();
    // And last the side pane closes.
    app.action("open_pane", R"({"pane":"tasks"})");
    ASSERT_TRUE(until([&] { return app.text_at("/panes/right") == "tasks"; }));
    ASSERT_TRUE(key(app, "Escape"));
    EXPECT_TRUE(until([&] { return app.text_at("/panes/right") == "none"; }));
}

// Presses the middle of a handle and lets go after moving the pointer by dx in two steps with the
// button held; with dx 0 the press is only held a moment. The handle is taken where it has come to
// rest: the drag before moved it, and the frame that shows it there may still be to come.
bool drag(Desktop& app, std::string const& id, int dx)
{
    auto b = test_support::settled_bounds(app, id);
    if (!b)
        return false;
    int x = static_cast<int>((*b)[0] + (*b)[2] / 2);
    int y = static_cast<int>((*b)[1] + (*b)[3] / 2);
    auto at = [&](int to) {
        return "mousemove --window \"$w\" " + std::to_string(to) + " " + std::to_string(y) + " sleep 0.2 ";
    };
    auto moves = dx == 0 ? std::string("sleep 0.4 ") : at(x + dx / 2) + at(x + dx);
    return xdo(app.pid, "xdotool " + at(x) + "mousedown 1 sleep 0.2 " + moves + "mouseup 1 sleep 0.2");
}

// The changes and file panes drag from their own defaults (520 and 460), each held to what leaves
// the conversation 380 beside the sidebar, and the sidebar held in turn to what the open pane
// leaves; a press on a handle without a move changes no width.
TEST_F(ControlsTest, TheChangesAndFilePanesDragFromTheirOwnDefaultsWithinWhatTheWindowLeaves)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    app.action("new_session");
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); }));

    struct Step {
        std::string open; // the pane opened first, or empty
        std::string handle;
        int dx;
        std::string shown; // the element whose width is checked
        double want;
    };
    // The window is 1280 wide and the sidebar 284 until it is dragged.
    Step const steps[] = {
        { "diff", "resize-diff", 0, "diff-scroll", -1 },
        { "", "resize-diff", -60, "", 580 },
        { "", "resize-diff", -400, "", 1280 - 380 - 284 },
        { "", "resize-sidebar", 200, "sidebar", 284 },
        { "", "resize-diff", 600, "", 320 },
        { "", "resize-sidebar", 400, "sidebar", 440 },
        { "file", "resize-file", -40, "", 1280 - 380 - 440 },
        { "", "resize-sidebar", -300, "sidebar", 200 },
        { "", "resize-file", -40, "", 500 },
        { "", "resize-file", 0, "", 500 },
    };
    for (auto const& s : steps) {
        SCOPED_TRACE(s.handle + " by " + std::to_string(s.dx));
        if (s.open == "diff") {
            ASSERT_EQ(base::json::write(app.action("open_pane", R"({"pane":"diff"})")), R"({"ok":true})");
        } else if (s.open == "file") {
            ASSERT_EQ(base::json::write(app.action("open_file", R"({"path":"README.md","line":1})")),
                R"({"ok":true})");
        }
        auto pane = std::string(app.text_at("/panes/right"));
        ASSERT_TRUE(drag(app, s.handle, s.dx));
        // What the layout holds; a width never stored counts as its default.
        auto stored = [&] {
            auto v = app.at(s.handle == "resize-sidebar" ? "/layout/sidebar" : "/layout/panes/" + pane);
            return v.is_number() ? v.to_number<double>() : -1;
        };
        auto width = [&] {
            auto w = stored();
            return w >= 0 ? w : pane == "diff" ? 520 : 460;
        };
        if (s.shown.empty())
            EXPECT_TRUE(until([&] { return width() == s.want; }, 5s)) << base::json::write(app.at("/layout"));
        else if (s.want < 0)
            EXPECT_EQ(stored(), -1) << "a press without a move stores nothing";
        else
            EXPECT_TRUE(until([&] { return near(width_of(app, s.shown), s.want); }, 5s))
                << width_of(app, s.shown) << " " << base::json::write(app.at("/layout"));
    }
}

std::uint64_t frames(Desktop& app)
{
    auto v = app.window_at("/frames");
    return v.is_number() ? v.to_number<std::uint64_t>() : 0;
}

// The frames drawn while nothing is done for a while.
std::uint64_t painted_over(Desktop& app, std::chrono::milliseconds span)
{
    auto before = frames(app);
    std::this_thread::sleep_for(span);
    return frames(app) - before;
}

// While a turn runs the window paints by itself (the live row's time goes on); once the turn has
// ended, with no picture cached, it does not.
TEST_F(ControlsTest, TheWindowPaintsByItselfWhileATurnRunsAndNotOnceItEnds)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    app.action("new_session");
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); }));
    // The turn waits for a permission, running the while. A turn begun before the window's event
    // stream was open goes unheard as running (on a loaded machine the stream can open late): it
    // is refused and another one started, until the window hears one start.
    auto heard = [&] {
        if (!prompt(app, "please edit the notes")
            || !until([&] { return app.at("/pending/permission").is_object(); }))
            return false;
        // The status that says so can come seconds after the card on a loaded machine.
        if (until([&] { return !app.no_turn_running(); }, 15s))
            return true;
        app.action("permission_reply", R"({"reply":"reject"})");
        until([&] { return app.no_turn_running() && app.at("/pending/permission").is_null(); });
        std::this_thread::sleep_for(2s);
        return false;
    };
    bool running = false;
    for (auto end = std::chrono::steady_clock::now() + 60s;
         !running && std::chrono::steady_clock::now() < end;)
        running = heard();
    ASSERT_TRUE(running) << base::json::write(app.state()) << app.log();
    std::this_thread::sleep_for(1s);
    EXPECT_GE(painted_over(app, 3500ms), 2u) << "the live row's time moves on every second";
    app.action("permission_reply", R"({"reply":"once"})");
    ASSERT_TRUE(until([&] { return app.no_turn_running(); })) << base::json::write(app.state()) << app.log();
    // Once the turn's last answers have been drawn, three seconds go by without a frame.
    EXPECT_TRUE(until([&] { return painted_over(app, 3s) == 0; }, 20s)) << "an idle window does not paint";
}

// The window paints by itself only while there is something to show changing: while a decoded
// picture waits in the cache, one repaint 21 seconds after the picture sweep's timer started, so
// that pictures no longer drawn are let go; idle, nothing.
TEST_F(ControlsTest, TheWindowPaintsByItselfOnlyWhenAPictureAwaitsItsSweep)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    app.action("new_session");
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); }));
    // Once the new session's loads (its rail, the engine's lists) have answered and been drawn.
    EXPECT_TRUE(until([&] { return painted_over(app, 3s) == 0; }, 30s)) << "an idle window does not paint";

    // A picture attached: its thumbnail is decoded into the cache, and the sweep's timer repaints.
    static constexpr unsigned char png[] = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00,
        0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00,
        0x00, 0x4b, 0x6d, 0x29, 0xdc, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
        0xcf, 0xc0, 0x80, 0x15, 0x61, 0x17, 0x1d, 0xb4, 0x12, 0x00, 0x28, 0xff, 0x3f, 0xc1, 0x6e, 0xec, 0xdf,
        0x61, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82 };
    auto picture = app.dir.path() / "project" / "dot.png";
    test_support::write_file(picture, std::string(reinterpret_cast<char const*>(png), sizeof png));
    ASSERT_EQ(base::json::write(app.action("attach_file", R"({"path":")" + picture.native() + R"("})")),
        R"({"ok":true})");
    ASSERT_TRUE(until([&] { return listed(app, "attachment-0"); }));
    std::this_thread::sleep_for(1s);
    auto quiet = frames(app);
    EXPECT_TRUE(until([&] { return frames(app) > quiet; }, 25s))
        << "the sweep's timer repaints a window that holds a picture";
}

// The engine ready and a new session active.
void session_ready(Desktop& app)
{
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    app.action("new_session");
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); }));
}

// With the tasks pane open on a running shell and the pointer off the window, the pane goes on by
// itself: it is drawn every second (its clock moves) and the opened output is read again.
TEST_F(ControlsTest, TheTasksPaneTicksAndReadsTheOutputAgainWhileAShellRuns)
{
    Desktop app(VELQUIN_DESKTOP);
    session_ready(app);
    ASSERT_TRUE(prompt(app, "build it in the background")) << app.log();
    ASSERT_TRUE(until([&] { return app.text_at("/tasks/0/status") == "running"; }))
        << base::json::write(app.at("/tasks"));
    // The shell writes its pid into the project folder.
    auto pid_file = app.dir.path() / "project" / ".background-pid";
    std::string pid;
    ASSERT_TRUE(until([&] {
        pid = test_support::read_file(pid_file);
        return !pid.empty() && pid.back() == '\n';
    })) << pid;
    pid.pop_back();
    app.action("open_pane", R"({"pane":"tasks"})");
    app.action("view_task_output", R"({"id":")" + app.text_at("/tasks/0/id") + R"("})");
    ASSERT_TRUE(until([&] { return listed(app, "task-out-0"); })) << app.log();
    ASSERT_TRUE(xdo(app.pid, "xdotool mousemove 0 0"));
    auto before = test_support::settled_bounds(app, "task-out-0");
    ASSERT_TRUE(before);

    EXPECT_GE(painted_over(app, 3500ms), 2u) << "the running row's clock is drawn every second";
    // More lines from the shell, written into its output as it would.
    {
        std::ofstream out("/proc/" + pid + "/fd/1");
        ASSERT_TRUE(out.is_open());
        out << "one\ntwo\nthree\nfour\nfive\n" << std::flush;
    }
    EXPECT_TRUE(until(
        [&] {
            auto now = bounds_of(app, "task-out-0");
            return now && (*now)[3] > (*before)[3];
        },
        10s))
        << "the output box grows with the lines read again";
}

// Two prompts answered in a fresh session, so that the chapters toggle shows.
void two_prompts(Desktop& app)
{
    session_ready(app);
    if (::testing::Test::HasFatalFailure())
        return;
    std::size_t messages = 0;
    for (auto text : { "first look", "second look" }) {
        ASSERT_TRUE(until([&] { return app.no_turn_running(); }));
        ASSERT_TRUE(prompt(app, text)) << app.log();
        // The prompt and its reply both there: idle alone may still be the moment before the turn.
        messages += 2;
        ASSERT_TRUE(until([&] { return size_at(app, "/transcript") >= messages && app.no_turn_running(); }))
            << app.log();
    }
    ASSERT_TRUE(until([&] { return size_at(app, "/chapters") == 2; }));
}

// A second press on the control that opened a popover closes it: the press outside the popover does
// not close it first for the click to open it again.
TEST_F(ControlsTest, TheContextRingAndTheChaptersToggleCloseTheirOpenPopover)
{
    Desktop app(VELQUIN_DESKTOP);
    two_prompts(app);
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        char const* opener;
        char const* popover;
    };
    for (auto c : { Case { "context-ring", "usage-popover" }, Case { "chapters-toggle", "chapters" } }) {
        SCOPED_TRACE(c.opener);
        ASSERT_TRUE(press(app, c.opener, Press::middle));
        ASSERT_TRUE(until([&] { return listed(app, c.popover); })) << base::json::write(app.elements());
        ASSERT_TRUE(press(app, c.opener, Press::middle));
        // Closed, and still closed once the press and its click have both been handled.
        EXPECT_TRUE(until([&] { return !listed(app, c.popover); }));
        std::this_thread::sleep_for(500ms);
        EXPECT_FALSE(listed(app, c.popover));
    }
}

// Text selected with the mouse and copied with Ctrl+C reaches the snapshot's clipboard at once (and
// so the copy buttons, drawn from the same record, follow it).
TEST_F(ControlsTest, CtrlCOnASelectionPublishesTheClipboard)
{
    Desktop app(VELQUIN_DESKTOP);
    session_ready(app);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(prompt(app, "copy these words"));
    ASSERT_TRUE(until([&] { return size_at(app, "/transcript") >= 2 && app.no_turn_running(); }))
        << app.log();
    auto bubble_id = "prompt-" + app.text_at("/transcript/0/id");
    auto bubble = settled(app, bubble_id) ? bounds_of(app, bubble_id) : std::nullopt;
    ASSERT_TRUE(bubble) << base::json::write(app.elements());
    // From the text's first character (the bubble is padded 16 px) to past its end, then Ctrl+C.
    int y = static_cast<int>((*bubble)[1] + (*bubble)[3] / 2);
    auto at = [&](double x) {
        return "mousemove --window \"$w\" " + std::to_string(static_cast<int>(x)) + " " + std::to_string(y)
            + " sleep 0.2 ";
    };
    ASSERT_TRUE(xdo(app.pid,
        "xdotool " + at((*bubble)[0] + 17) + "mousedown 1 sleep 0.2 " + at((*bubble)[0] + (*bubble)[2] / 2)
            + at((*bubble)[0] + (*bubble)[2] - 4) + "mouseup 1 sleep 0.2"));
    // What the presses changed is read first, so that only the copy is left to be seen.
    EXPECT_EQ(app.text_at("/clipboard/text"), "");
    ASSERT_TRUE(key(app, "ctrl+c"));
    // Nothing else changes meanwhile: only the copy itself can have published.
    EXPECT_TRUE(until([&] { return app.text_at("/clipboard/text") == "copy these words"; }, 3s))
        << base::json::write(app.at("/clipboard"));
}

}
