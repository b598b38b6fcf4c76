// The controls of velquin-desktop's main window under Xvfb against the engine double, pressed as a
// user presses them: one table of controls, each clicked once with xdotool (or, for a backdrop,
// pressed beside its panel), with the command or change of view it must cause, seen through the
// automation socket; then the keys the root element itself listens for (typing into the composer
// from a control, the permission-mode menu's digits, the order of Escape); and the window painting
// on its own only while a turn runs.

#include <tests/support/xdo.hpp>

#include <ui/backend/x11_testing.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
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
using test_support::overlay_open;
using test_support::press_keys;
using test_support::until;
using test_support::xdo;

struct ControlsTest : ::testing::Test {
    std::optional<ui::testing::Xvfb> xvfb;
    void SetUp() override
    {
        UI_X11_REQUIRE(ui::testing::missing_programs({ "Xvfb", "python3", "xdotool" }));
        auto x = ui::testing::Xvfb::start(1400, 900);
        UI_X11_REQUIRE(x ? std::nullopt : std::optional<std::string>(x.error()));
        xvfb.emplace(std::move(*x));
    }
};

// A key, then a moment for the window to draw what it did.
bool key(Desktop& app, std::string const& keys)
{
    bool ok = press_keys(app, keys);
    std::this_thread::sleep_for(200ms);
    return ok;
}

// How a row presses its control: a click in its middle, or a press on a backdrop beside the
// panel it closes (the window's top left corner, which no panel covers).
enum class Press : std::uint8_t { middle, corner };

bool press(Desktop& app, std::string const& id, Press how)
{
    std::optional<Bounds> b;
    if (!until([&] { return (b = bounds_of(app, id)).has_value(); }, 10s))
        return false;
    if (how == Press::corner)
        return click_at(app, 3, 3);
    return click_at(app, static_cast<int>((*b)[0] + (*b)[2] / 2), static_cast<int>((*b)[1] + (*b)[3] / 2));
}

std::size_t size_at(Desktop& app, std::string_view pointer)
{
    auto v = app.at(pointer);
    return v.is_array() ? v.as_array().size() : 0;
}

bool toast_has(Desktop& app, std::string_view text)
{
    return app.text_at("/window/toast").find(text) != std::string::npos;
}

// No overlay open and no toast: what a refused command from a plain control leaves.
bool nothing_shown(Desktop& app)
{
    return size_at(app, "/window/overlays") == 0 && app.text_at("/window/toast").empty();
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

TEST_F(ControlsTest, EveryControlOfTheMainWindowDoesWhatItSays)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();

    std::size_t sessions = 0;
    std::string first, other, text;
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
            [&](Desktop& a) { return a.text_at("/window/rename") == first; }, then_click("menu-{s}") },
        { "new-group-{s}", "the new-group field opens in the row, the menu closed",
            [](Desktop& a) { return listed(a, "rename-field") && !listed(a, "row-menu"); },
            [](Desktop& a) {
                ASSERT_TRUE(key(a, "Escape"));
                then_click("menu-{s}")(a);
            } },
        { "delete-{s}", "asks to confirm the delete",
            [&](Desktop& a) { return a.text_at("/window/deleteConfirm") == first; },
            [](Desktop& a) {
                ASSERT_TRUE(key(a, "Escape"));
                ASSERT_TRUE(press(a, filled("menu-{s}", a), Press::middle));
            } },
        { "delete-no-{s}", "keeps the session",
            [](Desktop& a) { return a.at("/window/deleteConfirm").is_null(); } },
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
        // Panels not built yet refuse to open; the plain handler drops the refusal, so nothing opens.
        { "plugins-row", "open_plugins (refused until the panel is built, nothing shown)", nothing_shown },
        { "schedules", "open_schedules (refused until the panel is built, nothing shown)", nothing_shown },
        { "more-row", "the More menu opens", shows("more-menu") },
        { "more-menu-backdrop", "a press beside it closes it", gone("more-menu"), nullptr, Press::corner },
        { "more-mcp", "the More menu closed, then open_mcp (refused until built)", gone("more-menu"),
            then_click("more-row") },
        { "providers-row", "the More menu closed, then open_providers (refused until built)",
            gone("more-menu"), then_click("more-row") },
        { "remote-row", "the More menu closed, then open_remote (refused until built)", gone("more-menu"),
            then_click("more-row") },
        { "more-updates", "the More menu closed, then open_updates (refused until built), not check_update",
            [](Desktop& a) { return !listed(a, "more-menu") && a.text_at("/update/status") != "checking"; },
            then_click("more-row") },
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
        { "settings-row", "open_settings, the footer menu closed",
            [](Desktop& a) { return overlay_open(a, "settings") && !listed(a, "account-menu"); },
            then_click("user-row") },
        { "collapse-sidebar", "the sidebar hides", shows("expand-sidebar"),
            [](Desktop& a) { a.action("close_settings"); } },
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
        { "file-tab-close", "close_pane", pane("none") },
        { "file-pane-close", "close_pane", pane("none"),
            [](Desktop& a) { a.action("open_file", R"({"path":"README.md","line":1})"); } },
        { "plan-pane-close", "close_pane", pane("none"),
            [](Desktop& a) { a.action("open_pane", R"({"pane":"plan"})"); } },
        { "terminal-toggle", "open_pane terminal (refused until the terminal is built)",
            [](Desktop& a) { return a.text_at("/panes/right") == "terminal" || nothing_shown(a); } },
        { "browser-toggle", "open_pane browser (refused until the browser is built)",
            [](Desktop& a) { return a.text_at("/panes/right") == "browser" || nothing_shown(a); } },
        // The composer.
        { "mode-pill", "the permission-mode menu opens", shows("mode-menu"),
            [](Desktop& a) { a.action("open_pane", R"({"pane":"none"})"); } },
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
        { "model-picker-connect",
            "open_providers, which closes the picker (the panel is refused until built)",
            gone("model-picker") },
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
    };

    std::string report;
    for (auto& row : rows) {
        if (row.before)
            row.before(app);
        auto id = filled(row.id, app);
        if (auto at = id.find("{first}"); at != std::string::npos)
            id.replace(at, 7, first);
        if (auto at = id.find("{other}"); at != std::string::npos)
            id.replace(at, 7, other);
        SCOPED_TRACE(id + ": " + row.effect);
        ASSERT_TRUE(press(app, id, row.how))
            << "not drawn: " << base::json::write(app.ask(R"({"cmd":"elements","all":true})"));
        EXPECT_TRUE(until([&] { return row.done(app); }, 10s))
            << base::json::write(app.state()) << "\n"
            << base::json::write(app.ask(R"({"cmd":"elements","all":true})")) << app.log();
        report += id + " -> " + row.effect + "\n";
    }
    RecordProperty("controls", report);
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
    ASSERT_TRUE(until([&] { return app.at("/window/deleteConfirm").is_string(); }));
    ASSERT_TRUE(key(app, "Escape"));
    EXPECT_TRUE(until([&] { return app.at("/window/deleteConfirm").is_null(); }));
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

std::uint64_t frames(Desktop& app)
{
    auto v = app.at("/window/frames");
    return v.is_number() ? v.to_number<std::uint64_t>() : 0;
}

// The frames drawn while nothing is done for a while.
std::uint64_t painted_over(Desktop& app, std::chrono::milliseconds span)
{
    auto before = frames(app);
    std::this_thread::sleep_for(span);
    return frames(app) - before;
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
    // The new session's loads (its rail, the engine's lists) answer first.
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(painted_over(app, 3s), 0u) << "an idle window does not paint";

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

}
