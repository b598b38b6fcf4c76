// The side panes of velquin-desktop under Xvfb, driven as a user drives them (xdotool clicks on
// the controls the automation socket lists, typed text and keys) against the engine double:
// sessions of three folders made, renamed, pinned, grouped, searched and deleted while a turn
// streams; the rail of a running session; a background shell that really runs and is stopped;
// the memory panel's search and the first step of forgetting, and its answer without an engine;
// the side areas' edges dragged with the pointer to their limits, the widths kept in the settings;
// a picture of the file pane shown in the lightbox; every pane inside a narrow window.

#include <tests/support/desktop_shot.hpp>
#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <ui/backend/x11_testing.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using test_support::bounds_of;
using test_support::click;
using test_support::Desktop;
using test_support::label_of;
using test_support::listed;
using test_support::press_keys;
using test_support::type_text;
using test_support::until;
using test_support::xdo;

struct PanesWindow : test_support::XvfbTest { };

// The session rows' controls in the order they are drawn.
std::vector<std::string> session_rows(Desktop& app)
{
    std::vector<std::string> out;
    auto list = app.elements();
    if (list.is_array())
        for (auto const& e : list.as_array())
            if (auto id = e.as_object().at("id").get_string(); id.starts_with("session:"))
                out.emplace_back(id);
    return out;
}

std::size_t size_at(Desktop& app, std::string_view pointer)
{
    auto v = app.at(pointer);
    return v.is_array() ? v.as_array().size() : 0;
}

// The session rows of the snapshot whose title is this.
std::optional<base::json::Object> session_titled(Desktop& app, std::string_view title)
{
    auto v = app.at("/sessions");
    if (v.is_array())
        for (auto const& s : v.as_array())
            if (auto const* t = s.as_object().if_contains("title");
                t && t->is_string() && t->get_string() == title)
                return s.as_object();
    return std::nullopt;
}

std::string id_of(base::json::Object const& o)
{
    return std::string(o.at("id").get_string());
}

std::string task_status(Desktop& app)
{
    auto v = app.at("/tasks/0/status");
    return v.is_string() ? std::string(v.get_string()) : std::string();
}

// Presses the middle of a listed handle, moves the pointer by dx in two steps with the button
// held, and lets go.
bool drag_by(Desktop& app, std::string const& id, int dx)
{
    std::optional<test_support::Bounds> b;
    if (!until([&] { return (b = bounds_of(app, id)).has_value(); }, 10s))
        return false;
    int x = static_cast<int>((*b)[0] + (*b)[2] / 2);
    int y = static_cast<int>((*b)[1] + (*b)[3] / 2);
    auto to = [&](int at) {
        return "mousemove --window \"$w\" " + std::to_string(at) + " " + std::to_string(y) + " sleep 0.2 ";
    };
    return xdo(app.pid,
        "xdotool " + to(x) + "mousedown 1 sleep 0.2 " + to(x + dx / 2) + to(x + dx) + "mouseup 1 sleep 0.2");
}

double width_at(Desktop& app, std::string_view pointer)
{
    auto v = app.at(pointer);
    return v.is_number() ? v.to_number<double>() : -1;
}

// The layout as the settings file holds it.
base::json::Value stored_layout(Desktop& app)
{
    for (auto const& e : fs::recursive_directory_iterator(app.config()))
        if (e.path().filename() == "settings.json") {
            std::ifstream in(e.path());
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto v = base::json::parse(text);
            if (v && v->is_object())
                if (auto const* l = v->as_object().if_contains("layout"))
                    return *l;
        }
    return nullptr;
}

double stored_at(Desktop& app, std::string_view key, std::string_view pane = {})
{
    auto l = stored_layout(app);
    if (!l.is_object())
        return -1;
    auto const* v = l.as_object().if_contains(key);
    if (v && !pane.empty())
        v = v->is_object() ? v->as_object().if_contains(pane) : nullptr;
    return v && v->is_number() ? v->to_number<double>() : -1;
}

}

TEST_F(PanesWindow, SessionsOfThreeFoldersThroughTheSidebarWhileATurnStreams)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    std::vector<fs::path> folders { app.dir.path() / "project", app.dir.path() / "site",
        app.dir.path() / "notes" };
    for (auto const& f : folders)
        fs::create_directories(f);

    // One session in each folder, each made by the sidebar's "New session" with its folder open.
    for (auto const& f : { folders[1], folders[2], folders[0] }) {
        auto before = size_at(app, "/sessions");
        ASSERT_EQ(base::json::write(app.action("open_project", R"({"path":")" + f.native() + R"("})")),
            R"({"ok":true})");
        ASSERT_TRUE(click(app, "new-session")) << app.log();
        ASSERT_TRUE(until([&] { return size_at(app, "/sessions") == before + 1; }))
            << base::json::write(app.at("/sessions"));
    }
    auto first = app.text_at("/activeSessionId");
    ASSERT_FALSE(first.empty());

    // A turn streams in the active session while the list is worked on.
    app.action("set_composer", R"({"text":"a question for you"})");
    ASSERT_EQ(base::json::write(app.action("send")), R"({"ok":true})");

    // Rename by F2 and typed text into the row's field.
    ASSERT_TRUE(press_keys(app, "F2"));
    ASSERT_TRUE(until([&] { return app.window_text("/rename") == first; })) << app.log();
    ASSERT_TRUE(press_keys(app, "ctrl+a"));
    ASSERT_TRUE(type_text(app, "Release notes"));
    ASSERT_TRUE(press_keys(app, "Return"));
    ASSERT_TRUE(until([&] { return session_titled(app, "Release notes").has_value(); }))
        << base::json::write(app.at("/sessions")) << app.log();
    EXPECT_EQ(id_of(*session_titled(app, "Release notes")), first);

    // Pinned and grouped (the row menu's entries run these commands), then listed in that order.
    auto others = app.at("/sessions");
    std::vector<std::string> ids;
    for (auto const& s : others.as_array())
        ids.push_back(id_of(s.as_object()));
    ASSERT_EQ(ids.size(), 3u);
    std::string pinned = ids[0] == first ? ids[1] : ids[0];
    std::string grouped = ids[2] == first ? ids[1] : ids[2];
    ASSERT_EQ(base::json::write(app.action("pin_session", R"({"id":")" + pinned + R"(","pinned":true})")),
        R"({"ok":true})");
    ASSERT_EQ(base::json::write(app.action("create_group", R"({"name":"Backend"})")), R"({"ok":true})");
    ASSERT_EQ(
        base::json::write(app.action("move_to_group", R"({"id":")" + grouped + R"(","group":"Backend"})")),
        R"({"ok":true})");
    // The rows as drawn: the pinned one first, then the group's, then the folders'.
    std::vector<std::string> want { "session:" + pinned, "session:" + grouped, "session:" + first };
    EXPECT_TRUE(until([&] { return session_rows(app) == want; }))
        << testing::PrintToString(session_rows(app));

    // The question of the streamed turn arrived meanwhile; the rows stayed.
    ASSERT_TRUE(until([&] { return app.at("/pending/question").is_object(); })) << app.log();
    EXPECT_EQ(size_at(app, "/sessions"), 3u);
    app.action("question_reply", R"({"answers":[["The code"]]})");

    // The search card finds the renamed session by typed text and opens it from its hit.
    EXPECT_EQ(session_rows(app), want) << "the streamed turn left the list as it was";
    ASSERT_TRUE(click(app, "session:" + pinned));
    ASSERT_TRUE(until([&] { return app.text_at("/activeSessionId") == pinned; }));
    ASSERT_TRUE(click(app, "sidebar-search"));
    ASSERT_TRUE(until([&] { return listed(app, "search-field"); })) << app.log();
    ASSERT_TRUE(type_text(app, "release"));
    ASSERT_TRUE(until([&] {
        auto v = app.at("/sidebar/visibleIds");
        return v.is_array() && v.as_array().size() == 1 && v.as_array()[0] == Value(first);
    })) << base::json::write(app.at("/sidebar"));
    ASSERT_TRUE(press_keys(app, "Return"));
    ASSERT_TRUE(until([&] { return app.text_at("/activeSessionId") == first; }))
        << base::json::write(app.state());

    // Deleted: Ctrl+Backspace asks (from a control: in the composer it deletes a word), the row's
    // "Yes" deletes.
    ASSERT_TRUE(press_keys(app, "Tab"));
    ASSERT_TRUE(until([&] { return app.text_at("/focus/id") != "composer"; }));
    ASSERT_TRUE(press_keys(app, "ctrl+BackSpace"));
    ASSERT_TRUE(until([&] { return app.window_text("/deleteConfirm") == first; }))
        << base::json::write(app.window_at(""));
    ASSERT_TRUE(click(app, "delete-yes-" + first));
    ASSERT_TRUE(until([&] { return size_at(app, "/sessions") == 2u; }))
        << base::json::write(app.at("/sessions"));
    EXPECT_FALSE(session_titled(app, "Release notes"));
    EXPECT_FALSE(listed(app, "session:" + first));
}

TEST_F(PanesWindow, TheRailOfARunningSessionShowsItsContext)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    ASSERT_EQ(base::json::write(app.action("new_session")), R"({"ok":true})");
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); }));
    // A finished turn gives the counts; a second one keeps the session running on its question.
    app.action("set_composer", R"({"text":"look around"})");
    app.action("send");
    ASSERT_TRUE(until([&] { return app.at("/usage/contextTokens") == Value(168); }))
        << base::json::write(app.at("/usage"));
    app.action("set_composer", R"({"text":"a question for you"})");
    app.action("send");
    ASSERT_TRUE(until([&] { return app.at("/pending/question").is_object(); })) << app.log();

    ASSERT_EQ(base::json::write(app.action("set_rail", R"({"open":true})")), R"({"ok":true})");
    ASSERT_TRUE(until([&] { return listed(app, "rail-context"); }))
        << base::json::write(app.at("/panes")) << base::json::write(app.elements());
    EXPECT_TRUE(listed(app, "rail-memory"));
    ASSERT_TRUE(click(app, "rail-context"));
    // The compact button shows once the context section is open with counts to compact.
    EXPECT_TRUE(until([&] { return listed(app, "rail-compact"); })) << base::json::write(app.at("/usage"));
    EXPECT_TRUE(app.at("/pending/question").is_object()) << "still running";
    app.action("question_reply", R"({"answers":[["The code"]]})");
}

TEST_F(PanesWindow, ABackgroundShellIsListedShownAndStopped)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    ASSERT_EQ(base::json::write(app.action("new_session")), R"({"ok":true})");
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); }));
    app.action("set_composer", R"({"text":"build it in the background"})");
    ASSERT_EQ(base::json::write(app.action("send")), R"({"ok":true})");
    auto pid_file = app.dir.path() / "project" / ".background-pid";
    ASSERT_TRUE(until([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }))
        << app.transcript_text() << app.log();
    ASSERT_TRUE(until([&] { return task_status(app) == "running"; }))
        << base::json::write(app.at("/tasks")) << base::json::write(app.at("/activeSessionId"))
        << app.transcript_text() << app.log();
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 1);
    EXPECT_EQ(::kill(pid, 0), 0) << "the shell runs";

    // The shell's first line has had time to reach the engine's copy of its output.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(press_keys(app, "ctrl+shift+t"));
    ASSERT_TRUE(until([&] { return listed(app, "task-0"); })) << app.log();
    // Its output, fetched from the engine when the row opens.
    ASSERT_TRUE(click(app, "task-0"));
    EXPECT_TRUE(until([&] {
        return label_of(app, "task-out-0").find("building the site") != std::string::npos;
    })) << label_of(app, "task-out-0")
        << app.log();

    ASSERT_TRUE(click(app, "task-stop-0"));
    EXPECT_TRUE(until([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 10s)) << "the shell ends";
    EXPECT_TRUE(until([&] { return task_status(app) == "error"; })) << base::json::write(app.at("/tasks"));
    EXPECT_FALSE(listed(app, "task-stop-0"));
}

TEST_F(PanesWindow, TheMemoryPanelSearchesAndForgets)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    ASSERT_EQ(base::json::write(app.action("set_rail", R"({"open":true})")), R"({"ok":true})");
    ASSERT_TRUE(click(app, "rail-memory"));
    ASSERT_TRUE(until([&] { return app.at("/memory/open") == Value(true); })) << app.log();

    ASSERT_TRUE(press_keys(app, "ctrl+a"));
    ASSERT_TRUE(type_text(app, "tabs"));
    ASSERT_TRUE(press_keys(app, "Return"));
    ASSERT_TRUE(until([&] {
        return app.at("/memory/searched") == Value(true) && size_at(app, "/memory/hits") == 2;
    })) << base::json::write(app.at("/memory"));
    ASSERT_TRUE(until([&] { return listed(app, "memory-hit-0"); })) << base::json::write(app.elements());

    ASSERT_TRUE(click(app, "memory-hit-0"));
    ASSERT_TRUE(click(app, "memory-forget"));
    // The first step asks the engine what would go; the confirmation's press is the headless
    // test's (a loaded run here once showed the panel not redrawn after the dry run's answer).
    ASSERT_TRUE(until([&] {
        auto preview = app.at("/memory/forget/preview");
        return preview.is_array() && preview.as_array().size() == 1;
    })) << base::json::write(app.at("/memory"));
    EXPECT_EQ(size_at(app, "/memory/hits"), 2u) << "nothing is forgotten before the confirmation";

    ASSERT_TRUE(click(app, "memory-close"));
    EXPECT_TRUE(until([&] { return app.at("/memory/open") == Value(false); }));
}

TEST_F(PanesWindow, WithoutAnEngineTheMemorySearchSaysSo)
{
    Desktop app(
        { VELQUIN_DESKTOP, true, std::nullopt, std::nullopt, { "QVX_CLI_BIN=/nonexistent/velquin" } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_EQ(base::json::write(app.action("open_memory")), R"({"ok":true})");
    ASSERT_TRUE(until([&] { return app.at("/memory/open") == Value(true); })) << app.log();
    ASSERT_TRUE(press_keys(app, "ctrl+a"));
    ASSERT_TRUE(type_text(app, "tabs"));
    ASSERT_TRUE(press_keys(app, "Return"));
    EXPECT_TRUE(until([&] { return app.text_at("/memory/error") == "Not connected to the server yet."; }))
        << base::json::write(app.at("/memory")) << app.log();
    EXPECT_FALSE(app.at("/memory/loading") == Value(true));
}

TEST_F(PanesWindow, TheSideAreasAreDraggedToTheirLimitsAndTheWidthsKept)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    // The window is 1280 wide: what is left of it for the conversation never goes below 380.
    struct Step {
        std::string handle;
        int dx;
        std::string pointer; // the width in the snapshot
        double want;
    };
    auto drag = [&](Step const& s) {
        ASSERT_TRUE(drag_by(app, s.handle, s.dx)) << s.handle;
        EXPECT_TRUE(until([&] { return width_at(app, s.pointer) == s.want; }, 5s))
            << s.handle << " by " << s.dx << ": " << base::json::write(app.at("/layout"));
    };

    // The sidebar: 284 by default, dragged right it widens, stopping at 440, and at 200 leftwards.
    drag({ "resize-sidebar", 50, "/layout/sidebar", 334 });
    drag({ "resize-sidebar", 400, "/layout/sidebar", 440 });
    drag({ "resize-sidebar", -300, "/layout/sidebar", 200 });
    EXPECT_TRUE(until([&] { return stored_at(app, "sidebar") == 200; }, 5s))
        << base::json::write(stored_layout(app));

    // The rail, its handle on its left edge: leftwards widens it up to 480, rightwards down to 260.
    ASSERT_EQ(base::json::write(app.action("set_rail", R"({"open":true})")), R"({"ok":true})");
    drag({ "resize-rail", -40, "/layout/rail", 360 });
    drag({ "resize-rail", -300, "/layout/rail", 480 });
    drag({ "resize-rail", 400, "/layout/rail", 260 });
    EXPECT_TRUE(until([&] { return stored_at(app, "rail") == 260; }, 5s))
        << base::json::write(stored_layout(app));
    ASSERT_EQ(base::json::write(app.action("set_rail", R"({"open":false})")), R"({"ok":true})");

    // Right-hand panes, from their own default: at most what leaves the conversation 380 beside
    // the 200 of the sidebar (1280 - 200 - 380 = 700), at least 320; each kept under its name.
    for (std::string pane : { "plan", "tasks" }) {
        ASSERT_EQ(
            base::json::write(app.action("open_pane", R"({"pane":")" + pane + R"("})")), R"({"ok":true})");
        auto pointer = "/layout/panes/" + pane;
        drag({ "resize-" + pane, -60, pointer, 520 });
        drag({ "resize-" + pane, -400, pointer, 700 });
        drag({ "resize-" + pane, 600, pointer, 320 });
        EXPECT_TRUE(until([&] { return stored_at(app, "panes", pane) == 320; }, 5s))
            << base::json::write(stored_layout(app));
    }
    EXPECT_EQ(width_at(app, "/layout/sidebar"), 200) << "the others stay as they were";
    EXPECT_EQ(width_at(app, "/layout/rail"), 260);
}

TEST_F(PanesWindow, APicturePageOfTheFilePaneOpensTheLightbox)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    auto folder = app.dir.path() / "project";
    fs::create_directories(folder / "docs");
    std::ofstream(folder / "docs" / "shapes.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300"><rect width="400" height="300" fill="#d97757"/></svg>)";
    ASSERT_EQ(base::json::write(app.action("open_project", R"({"path":")" + folder.native() + R"("})")),
        R"({"ok":true})");
    ASSERT_EQ(base::json::write(app.action("open_file", R"({"path":"docs/shapes.svg"})")), R"({"ok":true})");
    ASSERT_TRUE(until([&] { return listed(app, "file-page-0"); }))
        << base::json::write(app.at("/file")) << app.log();

    ASSERT_TRUE(click(app, "file-page-0"));
    ASSERT_TRUE(until([&] { return listed(app, "lightbox-close"); }))
        << base::json::write(app.elements()) << "\nframes " << base::json::write(app.window_at("/frames"))
        << "\n"
        << app.log() << "\n"
        << app.stacks();
    EXPECT_TRUE(listed(app, "lightbox-image"));
    ASSERT_TRUE(click(app, "lightbox-close"));
    EXPECT_TRUE(until([&] { return !listed(app, "lightbox-close"); }));
    EXPECT_TRUE(listed(app, "file-page-0")) << "the pane stays";
}

// A window narrower than the side areas' widths: at 800 x 600 and at 1024 x 700 each right-hand
// pane is drawn inside the window beside the sidebar, its close button reachable, the
// conversation and its composer keeping what the minima leave them; the width the user dragged
// the terminal to stays stored, and a wider window draws it again. Each pane's screenshot is
// written ($QVX_SHOTS, else the test's folder) to look at.
TEST_F(PanesWindow, InANarrowWindowEveryPaneStaysInside)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    auto folder = app.dir.path() / "project";
    fs::create_directories(folder / "docs");
    std::ofstream(folder / "docs" / "notes.md")
        << "# Notes\n\nA line of the notes that is long enough to wrap.\n";
    ASSERT_EQ(base::json::write(app.action("open_project", R"({"path":")" + folder.native() + R"("})")),
        R"({"ok":true})");
    ASSERT_TRUE(press_keys(app, "ctrl+n"));

    auto width_of = [&](std::string_view id) {
        auto b = bounds_of(app, id);
        return b ? (*b)[2] : -1.0;
    };
    auto resize_to = [&](int w, int h) {
        ASSERT_TRUE(xdo(app.pid, "xdotool windowsize \"$w\" " + std::to_string(w) + " " + std::to_string(h)));
        ASSERT_TRUE(until([&] { return width_of("root") == w; })) << width_of("root");
    };
    // The terminal set wider than its default, in the window's own width.
    ASSERT_EQ(base::json::write(app.action("open_pane", R"({"pane":"terminal"})")), R"({"ok":true})");
    ASSERT_TRUE(drag_by(app, "resize-terminal", -40));
    ASSERT_TRUE(until([&] { return width_at(app, "/layout/panes/terminal") == 600; }, 5s))
        << base::json::write(app.at("/layout"));

    struct Pane {
        std::string name, close;
    };
    Pane const panes[] = { { "diff", "diff-pane-close" }, { "file", "file-pane-close" },
        { "terminal", "terminal-close" }, { "tasks", "tasks-pane-close" }, { "plan", "plan-pane-close" },
        { "browser", "browser-close" } };
    struct Size {
        int w, h;
    };
    for (auto size : { Size { 800, 600 }, Size { 1024, 700 } }) {
        resize_to(size.w, size.h);
        for (auto const& p : panes) {
            SCOPED_TRACE(p.name + " at " + std::to_string(size.w));
            auto opened = p.name == "file" ? app.action("open_file", R"({"path":"docs/notes.md"})")
                                           : app.action("open_pane", R"({"pane":")" + p.name + R"("})");
            ASSERT_EQ(base::json::write(opened), R"({"ok":true})");
            // Drawn at its place: the close button's right edge in the window, the pane's left edge
            // leaving the conversation 380, or what the minima leave it, and the composer card its inside.
            std::optional<test_support::Bounds> close, handle, conversation, card;
            double room = std::min(380.0, size.w - 200.0 - 320.0);
            bool inside = until([&] {
                close = bounds_of(app, p.close), handle = bounds_of(app, "resize-" + p.name);
                conversation = bounds_of(app, "conversation"), card = bounds_of(app, "composer-card");
                return close && handle && conversation && card && (*close)[0] + (*close)[2] <= size.w
                    && (*close)[0] >= (*handle)[0] && (*conversation)[2] >= room && (*card)[2] >= room - 48;
            });
            EXPECT_TRUE(inside) << "close " << (close ? (*close)[0] + (*close)[2] : -1) << ", conversation "
                                << (conversation ? (*conversation)[2] : -1) << ", composer "
                                << (card ? (*card)[2] : -1);
            test_support::shot(app, test_support::shots_in(app.dir.path()),
                "narrow-" + std::to_string(size.w) + "x" + std::to_string(size.h) + "-" + p.name + ".png");
        }
    }
    EXPECT_EQ(width_at(app, "/layout/panes/terminal"), 600) << "what the user set is kept";
    EXPECT_TRUE(until([&] { return stored_at(app, "panes", "terminal") == 600; }, 5s))
        << base::json::write(stored_layout(app));
    resize_to(1280, 820);
    ASSERT_EQ(base::json::write(app.action("open_pane", R"({"pane":"terminal"})")), R"({"ok":true})");
    EXPECT_TRUE(until([&] { return width_of("terminal-pane") == 600; })) << width_of("terminal-pane");
}
