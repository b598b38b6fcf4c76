// velquin-desktop as a program under Xvfb against the engine double, driven only through
// its automation socket: the snapshot's 46 keys and the window request, a session, a streamed
// reply, a permission (and the frames drawn while it waits) and a question answered,
// then a quit from the window manager's close and the stop on each termination signal, and
// every child process gone afterwards; an engine killed, and one stopped, mid-turn; the running
// window's element list against the headless screen of the same state.

#include <tools/screens/screen.hpp>

#include <app/model/testing.hpp>
#include <app/webview/linux/parent.hpp>

#include <ui/backend/x11_testing.hpp>

#include <base/json/codec.hpp>
#include <base/json/value.hpp>

#include <tests/support/desktop.hpp>
#include <tests/support/desktop_shot.hpp>
#include <tests/support/proc.hpp>
#include <tests/support/raw_server.hpp>
#include <tests/support/shots.hpp>
#include <tests/support/snapshot_keys.hpp>
#include <tests/support/xdo.hpp>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <elf.h>

#include <app/model/testing.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sched.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using test_support::Desktop;
using test_support::until;

// The parent of a process, from /proc; none once it is gone or a zombie.
std::optional<pid_t> live_parent(pid_t pid)
{
    auto stat = test_support::proc_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size())
        return std::nullopt;
    char state = stat[close + 2];
    if (state == 'Z' || state == 'X')
        return std::nullopt;
    return static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
}

// Every live process below `root`.
std::set<pid_t> descendants(pid_t root)
{
    std::vector<std::pair<pid_t, pid_t>> all;
    for (auto const& e : fs::directory_iterator("/proc")) {
        auto name = e.path().filename().native();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = std::atoi(name.c_str());
        if (auto parent = live_parent(pid))
            all.emplace_back(pid, *parent);
    }
    std::set<pid_t> found { root };
    for (bool grew = true; grew;) {
        grew = false;
        for (auto [pid, parent] : all)
            if (found.contains(parent) && found.insert(pid).second)
                grew = true;
    }
    found.erase(root);
    return found;
}

// The one engine double below `root`, waited for while another process shows the same command line
// for a moment (a child between its fork and its exec): a signal meant for the engine must reach it.
std::optional<pid_t> the_engine(pid_t root)
{
    std::vector<pid_t> found;
    until([&] {
        found.clear();
        for (pid_t p : descendants(root))
            if (test_support::proc_file("/proc/" + std::to_string(p) + "/cmdline").find("engine-double")
                != std::string::npos)
                found.push_back(p);
        return found.size() == 1;
    });
    if (found.size() != 1)
        return std::nullopt;
    return found[0];
}

// The state letter of a process from /proc ('T' once stopped).
char state_of(pid_t pid)
{
    auto stat = test_support::proc_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// The process that owns a window, from _NET_WM_PID.
std::optional<long> window_pid(Display* d, Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    std::optional<long> pid;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data && count == 1 && format == 32)
        pid = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return pid;
}

// The process owning the window that has the keyboard focus (or one of its ancestors).
std::optional<long> focused_pid()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return std::nullopt;
    Window w = 0;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    std::optional<long> pid;
    while (w > PointerRoot && !(pid = window_pid(d, w))) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        w = parent == root ? 0 : parent;
    }
    XCloseDisplay(d);
    return pid;
}

// The window manager's close: WM_DELETE_WINDOW to every top-level window of the process.
bool close_window(pid_t owner)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    bool sent = false;
    if (XQueryTree(d, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            if (window_pid(d, children[i]) != owner)
                continue;
            XEvent ev {};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = children[i];
            ev.xclient.message_type = protocols;
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = static_cast<long>(del);
            ev.xclient.data.l[1] = CurrentTime;
            sent = XSendEvent(d, children[i], False, NoEventMask, &ev) != 0 || sent;
        }
        if (children)
            XFree(children);
    }
    XFlush(d);
    XCloseDisplay(d);
    return sent;
}

// Orphaned children of the program come to this process, so that their end can be seen.
bool gone(std::set<pid_t> const& pids)
{
    return until(
        [&] {
            for (pid_t p : pids) {
                ::waitpid(p, nullptr, WNOHANG);
                if (live_parent(p))
                    return false;
            }
            return true;
        },
        10s);
}

// The snapshot's top-level keys, in order.
std::vector<std::string> top_keys(Desktop& app)
{
    std::vector<std::string> out;
    if (auto s = app.state(); s.is_object())
        for (auto const& e : s.as_object())
            out.emplace_back(e.key());
    return out;
}

// A systemd-inhibit of the test's own, first on the program's PATH, which holds as the real one
// does where it reaches the system's bus (not always so where tests run).
struct HoldingInhibitor {
    test_support::TempDir dir;
    HoldingInhibitor()
    {
        auto path = dir.path() / "systemd-inhibit";
        std::ofstream(path) << "#!/bin/sh\nshift 4\nexec \"$@\"\n";
        fs::permissions(path, fs::perms::owner_all);
    }
    std::string path_entry() const
    {
        char const* path = std::getenv("PATH");
        return "PATH=" + dir.path().native() + ":" + (path ? path : "/usr/bin:/bin");
    }
};

struct DesktopTest : ::testing::Test {
    std::optional<ui::testing::Xvfb> xvfb;
    void SetUp() override
    {
        UI_X11_REQUIRE(ui::testing::missing_programs({ "Xvfb", "python3" }));
        auto x = ui::testing::Xvfb::start(1400, 900);
        UI_X11_REQUIRE(x ? std::nullopt : std::optional<std::string>(x.error()));
        xvfb.emplace(std::move(*x));
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
};

TEST_F(DesktopTest, SessionPromptPermissionQuestionAndQuitThroughTheSocket)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    auto ping = app.ask(R"({"cmd":"ping"})");
    EXPECT_EQ(base::json::write(ping), R"({"ok":true,"version":"0.1.3"})");
    ASSERT_TRUE(until([&] { return app.engine_ready(); }))
        << base::json::write(app.at("/server")) << app.log();
    // The snapshot is the model's 46 keys; what the window shows beyond it has a request of its own.
    EXPECT_EQ(top_keys(app), test_support::snapshot_keys);
    std::vector<std::string> window_keys;
    if (auto w = app.window_at(""); w.is_object())
        for (auto const& e : w.as_object())
            window_keys.emplace_back(e.key());
    EXPECT_EQ(window_keys,
        (std::vector<std::string> { "toast", "overlays", "deleteConfirm", "rename", "focusRing",
            "settingsTab", "sending", "frames" }));
    EXPECT_GT(app.window_at("/frames").to_number<double>(), 0);
    // The models to pick from, as the double offers them.
    EXPECT_TRUE(until([&] {
        return base::json::write(app.at("/settings/models")).find("acme/acme-large") != std::string::npos;
    })) << base::json::write(app.at("/settings"));
    auto children = descendants(app.pid);
    EXPECT_FALSE(children.empty()) << "the engine runs as a child";

    EXPECT_EQ(base::json::write(app.action("new_session")), R"({"ok":true})") << app.log();
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); })) << app.log();

    // A plain prompt: the streamed reply reaches the snapshot.
    EXPECT_EQ(base::json::write(app.action("set_composer", R"({"text":"look around"})")), R"({"ok":true})");
    EXPECT_EQ(base::json::write(app.action("send")), R"({"ok":true})") << app.log();
    EXPECT_TRUE(until([&] {
        return app.transcript_text().find("Ask me anything else.") != std::string::npos;
    })) << base::json::write(app.at("/transcript"))
        << "\n"
        << base::json::write(app.at("/sessions")) << "\n"
        << app.text_at("/activeSessionId") << "\n"
        << app.log();
    EXPECT_EQ(app.text_at("/composer/text"), "");

    // "edit" asks a permission first.
    app.action("set_composer", R"({"text":"please edit the readme"})");
    EXPECT_EQ(base::json::write(app.action("send")), R"({"ok":true})");
    ASSERT_TRUE(until([&] { return app.at("/pending/permission").is_object(); })) << app.log();
    // Frames are counted while a turn runs: this one waits on the card, which is drawn. (The plain
    // reply above may stream and end between two frames.)
    EXPECT_TRUE(until([&] { return app.at("/perf/frames").to_number<double>() > 0; }))
        << base::json::write(app.at("/perf"));
    EXPECT_EQ(base::json::write(app.action("permission_reply", R"({"reply":"once"})")), R"({"ok":true})");
    EXPECT_TRUE(until([&] {
        return app.transcript_text().find("the one edit you asked for") != std::string::npos;
    })) << app.transcript_text();
    EXPECT_TRUE(app.at("/pending/permission").is_null());
    EXPECT_EQ(top_keys(app), test_support::snapshot_keys);

    // "question" asks one question.
    app.action("set_composer", R"({"text":"a question for you"})");
    EXPECT_EQ(base::json::write(app.action("send")), R"({"ok":true})");
    ASSERT_TRUE(until([&] { return app.at("/pending/question").is_object(); })) << app.log();
    EXPECT_EQ(
        base::json::write(app.action("question_reply", R"({"answers":[["The code"]]})")), R"({"ok":true})");
    EXPECT_TRUE(until([&] {
        return app.transcript_text().find("You chose **The code**.") != std::string::npos
            || app.transcript_text().find("You chose The code") != std::string::npos;
    })) << app.transcript_text();

    // Every route the window asked was answered: nothing is reported unread.
    EXPECT_EQ(app.log().find("cannot "), std::string::npos) << app.log();

    children = descendants(app.pid);
    ASSERT_TRUE(close_window(app.pid));
    EXPECT_EQ(app.exit_code(), 0) << app.log();
    EXPECT_TRUE(gone(children)) << "the engine and every child end with the program";
}

TEST_F(DesktopTest, TerminationSignalsStopTheEngineAndExitWithTheirStatus)
{
    struct Case {
        int sig;
        int status;
    };
    for (auto c : { Case { SIGTERM, 143 }, Case { SIGINT, 130 }, Case { SIGHUP, 129 } }) {
        Desktop app(VELQUIN_DESKTOP);
        ASSERT_GE(app.sock, 0) << app.log();
        ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
        auto children = descendants(app.pid);
        EXPECT_FALSE(children.empty());
        ::kill(app.pid, c.sig);
        EXPECT_EQ(app.exit_code(), c.status) << strsignal(c.sig) << "\n" << app.log();
        EXPECT_TRUE(gone(children)) << strsignal(c.sig);
    }
}

TEST_F(DesktopTest, AnEngineKilledMidTurnIsReapedAndItsTurnEndsWithItsError)
{
    HoldingInhibitor inhibitor;
    Desktop app(test_support::DesktopOptions {
        VELQUIN_DESKTOP, true, std::nullopt, std::nullopt, { inhibitor.path_entry() } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    auto engine = the_engine(app.pid);
    ASSERT_TRUE(engine) << "the double runs as the engine, alone";

    EXPECT_EQ(base::json::write(app.action("new_session")), R"({"ok":true})") << app.log();
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); })) << app.log();
    // A first reply streamed in tells that the event stream is open, so the next turn is seen running.
    app.action("set_composer", R"({"text":"look around"})");
    EXPECT_EQ(base::json::write(app.action("send")), R"({"ok":true})") << app.log();
    ASSERT_TRUE(until([&] {
        return app.transcript_text().find("Ask me anything else.") != std::string::npos;
    })) << app.log();
    ASSERT_TRUE(until([&] {
        auto rows = app.at("/sessions");
        return rows.is_array() && !rows.as_array().empty()
            && rows.as_array()[0].as_object().at("running") == Value(false);
    }));
    app.action("set_composer", R"({"text":"list the files slowly"})");
    EXPECT_EQ(base::json::write(app.action("send")), R"({"ok":true})") << app.log();
    ASSERT_TRUE(until([&] {
        auto rows = app.at("/sessions");
        return rows.is_array() && !rows.as_array().empty()
            && rows.as_array()[0].as_object().at("running") == Value(true);
    })) << base::json::write(app.at("/sessions"))
        << app.log();
    EXPECT_TRUE(until([&] { return app.at("/keepAwake") == Value(true); }))
        << base::json::write(app.at("/settings"));
    // A second session waits on a permission card when the engine goes.
    EXPECT_EQ(base::json::write(app.action("new_session")), R"({"ok":true})") << app.log();
    app.action("set_composer", R"({"text":"please edit the readme"})");
    EXPECT_EQ(base::json::write(app.action("send")), R"({"ok":true})") << app.log();
    ASSERT_TRUE(until([&] { return app.at("/pending/permission").is_object(); })) << app.log();
    app.action("set_composer", R"({"text":"half a thought"})");

    ::kill(*engine, SIGKILL);
    ASSERT_TRUE(until([&] { return app.text_at("/server/status") == "error"; })) << app.log();
    EXPECT_EQ(app.text_at("/server/error"), "The engine stopped (signal: 9 (SIGKILL))");
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(*engine))) << "reaped, no zombie";
    EXPECT_EQ(base::json::write(app.at("/banner")),
        R"j({"kind":"error","text":"The engine stopped (signal: 9 (SIGKILL))"})j");
    EXPECT_EQ(app.at("/keepAwake"), Value(false));
    auto sessions = app.at("/sessions");
    for (auto const& row : sessions.as_array())
        EXPECT_EQ(row.as_object().at("running"), Value(false)) << base::json::write(row);
    auto transcript = base::json::write(app.at("/transcript"));
    EXPECT_EQ(transcript.find(R"("status":"running")"), std::string::npos) << transcript;
    // Nothing can answer its permission any more: it is no longer pending, and its card reads as ended.
    EXPECT_TRUE(app.at("/pending/permission").is_null()) << base::json::write(app.at("/pending"));
    EXPECT_TRUE(until([&] { return test_support::listed(app, "permission-ended"); }))
        << base::json::write(app.elements());

    // Stop says why it cannot. A send starts the engine again and waits for it; the new engine
    // (a double, which keeps its sessions in memory) does not know the session, and the draft
    // comes back.
    EXPECT_EQ(base::json::write(app.action("stop")),
        R"j({"ok":false,"error":"the engine is not running: The engine stopped (signal: 9 (SIGKILL))"})j");
    EXPECT_EQ(base::json::write(app.action("send")), R"({"ok":true})");
    EXPECT_TRUE(until([&] {
        return app.engine_ready() && app.text_at("/composer/text") == "half a thought";
    })) << base::json::write(app.at("/composer"))
        << app.log();
}

TEST_F(DesktopTest, AnEngineThatHangsMidTurnIsNoticedAndStopSaysItDidNotStop)
{
    // A heartbeat every second of quiet: silence is noticed after the floor of ten seconds.
    HoldingInhibitor inhibitor;
    Desktop app(test_support::DesktopOptions { VELQUIN_DESKTOP, true, std::nullopt, std::nullopt,
        { "VELQUIN_DOUBLE_HEARTBEAT=1", inhibitor.path_entry() } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    auto engine = the_engine(app.pid);
    ASSERT_TRUE(engine) << "the double runs as the engine, alone";
    // Whatever happens below, the engine is not left stopped.
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume { *engine };

    EXPECT_EQ(base::json::write(app.action("new_session")), R"({"ok":true})") << app.log();
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); })) << app.log();
    auto running = [&](bool want) {
        auto rows = app.at("/sessions");
        return rows.is_array() && !rows.as_array().empty()
            && rows.as_array()[0].as_object().at("running") == Value(want);
    };
    app.action("set_composer", R"({"text":"look around"})");
    EXPECT_EQ(base::json::write(app.action("send")), R"({"ok":true})") << app.log();
    ASSERT_TRUE(until([&] {
        return app.transcript_text().find("Ask me anything else.") != std::string::npos;
    })) << app.log();
    ASSERT_TRUE(until([&] { return running(false); }));
    app.action("set_composer", R"({"text":"list the files slowly"})");
    EXPECT_EQ(base::json::write(app.action("send")), R"({"ok":true})") << app.log();
    ASSERT_TRUE(until([&] { return running(true); })) << base::json::write(app.at("/sessions")) << app.log();
    // A few heartbeats in a row, so that the window has heard the engine's rhythm (on a loaded
    // machine it may not have, and then the read time-out of 45 s tells the same).
    std::this_thread::sleep_for(5s);
    ASSERT_TRUE(running(true)) << "the slow step runs for 20 s";
    EXPECT_TRUE(until([&] { return app.at("/keepAwake") == Value(true); }))
        << base::json::write(app.at("/settings"));

    ASSERT_EQ(::kill(*engine, SIGSTOP), 0);
    // kill returns before every thread has stopped.
    ASSERT_TRUE(until([&] { return state_of(*engine) == 'T'; })) << state_of(*engine);
    // Stop is answered within a few seconds, and not as done.
    auto stop = app.action("stop");
    ASSERT_TRUE(stop.is_object()) << base::json::write(stop);
    EXPECT_EQ(stop.as_object().at("ok"), Value(false)) << base::json::write(stop);
    EXPECT_TRUE(base::json::write(stop).starts_with(R"({"ok":false,"error":"Could not stop the turn: )"))
        << base::json::write(stop);
    // The stream's heartbeats stopped: the turn ends with a banner that says so.
    ASSERT_TRUE(until([&] { return app.text_at("/banner/text") == "The engine is not answering"; }, 60s))
        << base::json::write(app.at("/banner")) << app.log();
    EXPECT_TRUE(running(false)) << base::json::write(app.at("/sessions"));
    EXPECT_EQ(app.at("/keepAwake"), Value(false));
    EXPECT_EQ(app.text_at("/server/status"), "ready") << "not dead: the stream is opened again";

    // Resumed, the engine is heard again and the banner goes.
    ASSERT_EQ(::kill(*engine, SIGCONT), 0);
    EXPECT_TRUE(until([&] { return app.at("/banner").is_null(); }, 90s))
        << base::json::write(app.at("/banner")) << app.log();
}

// The headless screen of the state the running program's snapshot describes: its sessions, the
// active one, its transcript's messages, the project, the choices of models, agents and mode.
screens::Screen screen_of(Value const& snapshot)
{
    return { "running", [snapshot](screens::Stage& s) {
                s.set([&](Root& root) {
                    auto& m = root.model();
                    auto const& o = snapshot.as_object();
                    auto text = [](Value const& v, std::string_view key) {
                        auto const* x = v.as_object().if_contains(key);
                        return x && x->is_string() ? std::string(x->get_string()) : std::string();
                    };
                    if (auto const& projects = o.at("projects").as_array(); !projects.empty())
                        model::Testing::active_project(m) = text(projects.back(), "path");
                    for (auto const& row : o.at("sessions").as_array()) {
                        model::SessionRow r;
                        r.id = text(row, "id");
                        r.title = text(row, "title");
                        r.running = row.as_object().at("running").as_bool();
                        r.directory = text(row, "directory");
                        model::Testing::sessions(m).push_back(std::move(r));
                    }
                    if (auto const& active = o.at("activeSessionId"); active.is_string())
                        model::Testing::active_session_id(m) = std::string(active.get_string());
                    // Each message's parts as far as the snapshot tells them: texts and thinking whole, tool
                    // calls by their tool, status and title.
                    for (auto const& msg : o.at("transcript").as_array()) {
                        model::Message one { text(msg, "id"), text(msg, "role"), {}, {}, 0 };
                        for (auto const& p : msg.as_object().at("parts").as_array()) {
                            auto type = text(p, "type");
                            if (type == "text")
                                one.parts.push_back(model::TextPart { text(p, "text") });
                            else if (type == "reasoning")
                                one.parts.push_back(
                                    model::ReasoningPart { std::nullopt, std::nullopt, text(p, "text") });
                            else if (type == "tool") {
                                model::ToolPart call;
                                call.tool = text(p, "tool");
                                call.status = text(p, "status");
                                call.title = text(p, "title");
                                one.parts.push_back(std::move(call));
                            } else
                                continue;
                            one.part_ids.push_back("p" + std::to_string(one.parts.size()));
                        }
                        model::Testing::transcript(m).push_back(std::move(one));
                    }
                    auto const& settings = o.at("settings");
                    auto& lists = model::Testing::settings(m);
                    for (auto const& x : settings.as_object().at("models").as_array())
                        lists.models.push_back({ text(x, "id"), text(x, "name"), text(x, "provider") });
                    for (auto const& x : settings.as_object().at("agents").as_array())
                        lists.agents.push_back({ text(x, "name"), text(x, "description") });
                    auto model = text(settings, "model");
                    auto mode = qvx_api::PermissionMode::parse(text(settings, "permissionMode"));
                    if (m.active_session_id()) {
                        if (!model.empty())
                            model::Testing::chosen_models(m)[*m.active_session_id()] = model;
                        model::Testing::chosen_agents(m)[*m.active_session_id()] = text(settings, "agent");
                        if (mode)
                            model::Testing::session_modes(m).insert_or_assign(*m.active_session_id(), *mode);
                    } else {
                        if (!model.empty())
                            model::Testing::default_model(m) = model;
                        if (mode)
                            model::Testing::mode(m) = *mode;
                    }
                    if (auto const& q = o.at("pending").as_object().at("question"); q.is_object())
                        if (auto request = base::json::read<qvx_api::QuestionRequest>(q)) {
                            model::Testing::questions(m)[request->session_id].push_back(*request);
                            m.sync_active();
                        }
                });
            } };
}

// The running window's controls right of the sidebar (the session list there is its own
// folder's), as "id role label x y w h" lines.
std::vector<std::string> controls(std::vector<a11y::ElementInfo> const& elements, float sidebar)
{
    std::vector<std::string> out;
    for (auto const& e : elements) {
        if (e.bounds[0] < sidebar)
            continue;
        char b[96];
        std::snprintf(
            b, sizeof b, " %.0f %.0f %.0f %.0f", e.bounds[0], e.bounds[1], e.bounds[2], e.bounds[3]);
        out.push_back(e.id + " " + e.role + " " + e.text + b);
    }
    return out;
}

std::vector<a11y::ElementInfo> elements_of(Value const& reply)
{
    std::vector<a11y::ElementInfo> out;
    auto const* list = reply.is_object() ? reply.as_object().if_contains("elements") : nullptr;
    if (!list || !list->is_array())
        return out;
    for (auto const& e : list->as_array()) {
        auto const& o = e.as_object();
        a11y::ElementInfo info { std::string(o.at("id").get_string()), std::string(o.at("role").get_string()),
            std::string(o.at("text").get_string()), {} };
        auto const& b = o.at("bounds").as_array();
        for (std::size_t i = 0; i < 4; ++i)
            info.bounds[i] = b[i].is_null() ? 0.f : static_cast<float>(b[i].to_number<double>());
        out.push_back(std::move(info));
    }
    return out;
}

constexpr float sidebar = 284;

// Whether the running window's controls settle on those of the headless screen of its state, one of
// them starting with `must_have`.
::testing::AssertionResult controls_agree(Desktop& app, std::string_view must_have)
{
    std::vector<std::string> running, headless;
    bool settled = until(
        [&] {
            auto snapshot = app.state();
            if (!snapshot.is_object())
                return false;
            running = controls(elements_of(app.ask(R"({"cmd":"elements"})")), sidebar);
            headless = controls(screens::render(screen_of(snapshot), screens::Look::light).elements, sidebar);
            bool has = std::any_of(
                running.begin(), running.end(), [&](auto const& l) { return l.starts_with(must_have); });
            return has && running == headless;
        },
        30s);
    if (settled)
        return ::testing::AssertionSuccess();
    std::string a, b;
    for (auto const& l : running)
        a += l + "\n";
    for (auto const& l : headless)
        b += l + "\n";
    return ::testing::AssertionFailure() << "running:\n" << a << "headless:\n" << b << app.log();
}

TEST_F(DesktopTest, TheRunningWindowListsTheControlsOfItsHeadlessScreen)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    EXPECT_EQ(focused_pid(), std::optional<long>(app.pid))
        << "start-up raises the window and gives it the keys";
    auto agree = [&](std::string_view must_have) { EXPECT_TRUE(controls_agree(app, must_have)); };

    // The empty state.
    agree("empty-folder button");

    // A turn that streams and then waits for an answer: the running turn's controls.
    EXPECT_EQ(base::json::write(app.action("new_session")), R"({"ok":true})") << app.log();
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); })) << app.log();
    app.action("set_composer", R"({"text":"a question for you"})");
    EXPECT_EQ(base::json::write(app.action("send")), R"({"ok":true})");
    ASSERT_TRUE(until([&] { return app.at("/pending/question").is_object(); })) << app.log();
    agree("transcript log");
    app.action("question_reply", R"({"answers":[["The code"]]})");
}
}

// Held to one CPU the start takes another road (the text stack opened once the window is mapped,
// the home screen's fonts alone warmed, no glyphs made ahead, the engine started a moment after the
// first frame): the window shows the same home screen and the engine comes up.
TEST_F(DesktopTest, OnOneCpuTheWindowShowsItsHomeScreenAndTheEngineComesUp)
{
    // The program inherits the one CPU from the thread that starts it.
    struct OneCpu {
        cpu_set_t every {};
        OneCpu()
        {
            ::sched_getaffinity(0, sizeof every, &every);
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(::sched_getcpu(), &one);
            ::sched_setaffinity(0, sizeof one, &one);
        }
        ~OneCpu() { ::sched_setaffinity(0, sizeof every, &every); }
    };
    std::optional<Desktop> app;
    {
        OneCpu one;
        app.emplace(VELQUIN_DESKTOP);
    }
    ASSERT_GE(app->sock, 0) << app->log();
    EXPECT_TRUE(until([&] { return app->engine_ready(); })) << app->log();
    EXPECT_TRUE(controls_agree(*app, "empty-folder button"));
}

// The functions an ELF executable's dynamic symbol table defines: those it exports, which a library
// it loads would bind to ahead of the library's own.
std::vector<std::string> exported_functions(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    if (bytes.size() < sizeof(Elf64_Ehdr))
        return { "(not an executable)" };
    auto const* header = reinterpret_cast<Elf64_Ehdr const*>(bytes.data());
    auto const* sections = reinterpret_cast<Elf64_Shdr const*>(bytes.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        char const* names = bytes.data() + sections[sections[i].sh_link].sh_offset;
        auto const* symbols = reinterpret_cast<Elf64_Sym const*>(bytes.data() + sections[i].sh_offset);
        for (std::size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k)
            if (ELF64_ST_TYPE(symbols[k].st_info) == STT_FUNC && symbols[k].st_shndx != SHN_UNDEF)
                out.emplace_back(names + symbols[k].st_name);
    }
    return out;
}

// The sanitized build shares its libraries and the window exports what they need: what the shipped
// window exports, and what it does with a library the loader cannot give, are the plain build's to
// show.
#ifdef __SANITIZE_ADDRESS__
#define SKIP_WHERE_SANITIZED() GTEST_SKIP() << "the plain build's executable is what ships"
#else
#define SKIP_WHERE_SANITIZED() (void)0
#endif

// The window defines none of another library's functions (it exports no function at all), and no
// library of ours stands in the place of a system library: the running window maps nothing from
// its own folder but itself.
TEST_F(DesktopTest, TheWindowExportsNoFunctionAndMapsNoLibraryOfOurs)
{
    SKIP_WHERE_SANITIZED();
    EXPECT_EQ(exported_functions(VELQUIN_DESKTOP), std::vector<std::string> {});
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    auto maps = test_support::proc_file("/proc/" + std::to_string(app.pid) + "/maps");
    ASSERT_FALSE(maps.empty());
    auto folder = fs::canonical(fs::path(VELQUIN_DESKTOP).parent_path()).native() + "/";
    auto self = fs::canonical(VELQUIN_DESKTOP).native();
    for (std::size_t at = 0; (at = maps.find('/', at)) != std::string::npos;) {
        auto end = maps.find('\n', at);
        auto path = maps.substr(at, end - at);
        EXPECT_TRUE(path == self || !path.starts_with(folder)) << "mapped: " << path;
        at = end;
    }
}

// A library the window opens late hidden from it (LD_LIBRARY_PATH finds a file under its name first:
// an empty one, which the loader cannot open, or another library, which lacks every function asked
// for): the window runs on, the browser pane says the page engine is missing and why, and the page
// is read as text.
TEST_F(DesktopTest, WithThePageEngineOrGtkHiddenTheBrowserPaneSaysWhatIsMissing)
{
    SKIP_WHERE_SANITIZED();
    test_support::RawServer server([](test_support::Connection& c, int) {
        while (!c.read_request().empty())
            c.send(test_support::RawServer::reply(200,
                "<html><head><title>Notes</title></head><body><p>Plain words.</p></body></html>",
                "Content-Type: text/html\r\n"));
    });
    struct Hidden {
        char const* file;
        bool empty; // else another library under its name
        char const* said;
        char const* shot;
    };
    for (auto const& h : { Hidden { "libwebkit2gtk-4.1.so.0", true, "file too short", "engine-unopened.png" },
             Hidden {
                 "libwebkit2gtk-4.1.so.0", false, "libwebkit2gtk-4.1.so.0 has no ", "engine-lacking.png" },
             Hidden { "libgtk-3.so.0", true, "GTK is missing", "gtk-unopened.png" } }) {
        SCOPED_TRACE(h.shot);
        test_support::TempDir libs;
        if (h.empty)
            std::ofstream(libs.path() / h.file);
        else
            fs::create_symlink("/lib/x86_64-linux-gnu/libz.so.1", libs.path() / h.file);
        Desktop app({ VELQUIN_DESKTOP, true, std::nullopt, std::nullopt,
            { "LD_LIBRARY_PATH=" + libs.path().native() } });
        ASSERT_GE(app.sock, 0) << app.log();
        ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
        app.action("open_browser", R"({"url":")" + server.base_url() + R"(/notes"})");
        std::string said;
        EXPECT_TRUE(until([&] {
            said = test_support::label_of(app, "browser-engine-missing");
            return said.starts_with("The page engine is missing: pages show as text (")
                && said.find(h.said) != std::string::npos;
        })) << said
            << "\n"
            << app.log();
        EXPECT_TRUE(until([&] { return app.text_at("/browser/title") == "Notes"; })) << app.log();
        // The window goes on: it answers and still runs.
        ASSERT_TRUE(test_support::click(app, "browser-toggle"));
        EXPECT_TRUE(until([&] { return app.text_at("/panes/right") != "browser"; })) << app.log();
        ASSERT_TRUE(test_support::click(app, "browser-toggle"));
        EXPECT_TRUE(until([&] { return app.text_at("/panes/right") == "browser"; })) << app.log();
        EXPECT_FALSE(app.exited()) << app.log();
        if (auto window = webview::linux_::find_parent(long(app.pid)))
            test_support::save_window_png(std::uint64_t(*window), h.shot);
    }
}

// What the window itself needs hidden from it (SDL, the text libraries): the start says what is
// missing and ends with a status, never an abort.
TEST_F(DesktopTest, WithSdlOrTheTextLibrariesHiddenTheStartSaysWhatIsMissingAndEnds)
{
    SKIP_WHERE_SANITIZED();
    struct Hidden {
        char const* file;
        bool empty; // else another library under its name
        char const* said;
        int status;
    };
    for (auto const& h : { Hidden { "libSDL2-2.0.so.0", true, "SDL is missing: ", 1 },
             Hidden { "libSDL2-2.0.so.0", false, "SDL is missing: libSDL2-2.0.so.0 has no ", 1 },
             Hidden { "libpango-1.0.so.0", true, "velquin: the text libraries are missing (", 127 } }) {
        SCOPED_TRACE(h.file);
        test_support::TempDir libs;
        if (h.empty)
            std::ofstream(libs.path() / h.file);
        else
            fs::create_symlink("/lib/x86_64-linux-gnu/libz.so.1", libs.path() / h.file);
        Desktop app({ VELQUIN_DESKTOP, true, std::nullopt, std::nullopt,
            { "LD_LIBRARY_PATH=" + libs.path().native() } });
        EXPECT_EQ(app.exit_code(), h.status) << app.log();
        EXPECT_NE(app.log().find(h.said), std::string::npos) << app.log();
    }
}

// libvterm hidden from the window (an empty file under its name first on LD_LIBRARY_PATH): the
// terminal pane opens, says its screen library is missing and why, and starts no shell; the window
// runs on.
TEST_F(DesktopTest, WithTheTerminalsLibraryHiddenThePaneSaysWhatIsMissing)
{
    SKIP_WHERE_SANITIZED();
    test_support::TempDir libs;
    std::ofstream(libs.path() / "libvterm.so.0");
    Desktop app({ VELQUIN_DESKTOP, true, "skip", std::nullopt,
        { "SHELL=/bin/sh", "LD_LIBRARY_PATH=" + libs.path().native() } });
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(test_support::press_keys(app, "ctrl+grave"));
    ASSERT_TRUE(until([&] { return app.text_at("/panes/right") == "terminal"; })) << app.log();
    // The words as one line: the screen wraps them at its width.
    auto screen = [&] {
        auto text = app.text_at("/terminal/text");
        std::erase(text, '\n');
        return text;
    };
    EXPECT_TRUE(until([&] {
        return screen().starts_with("The terminal's screen library is missing: ")
            && screen().find("libvterm.so.0: file too short") != std::string::npos;
    })) << screen();
    EXPECT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    EXPECT_FALSE(app.exited()) << app.log();
    if (auto window = webview::linux_::find_parent(long(app.pid)))
        test_support::save_window_png(std::uint64_t(*window), "terminal-unopened.png");
}

// One window per configuration folder: a second start on the same folder says so and leaves
// at once, with no window and no engine; the lock goes with the first, even one killed outright,
// whose lock file stays behind.
TEST_F(DesktopTest, ASecondStartOnTheSameFolderLeavesAndAKilledFirstNeverBlocksTheNext)
{
    test_support::TempDir shared;
    auto config = shared.path() / "config";
    auto options = [&](bool automation) {
        return test_support::DesktopOptions { VELQUIN_DESKTOP, automation, std::nullopt, config, {} };
    };
    auto first = std::make_unique<Desktop>(options(true));
    ASSERT_GE(first->sock, 0) << first->log();
    ASSERT_TRUE(until([&] { return first->engine_ready(); })) << first->log();
    // Orphans come to this process: what the second start left would be a child of ours.
    auto own_children = [] {
        std::set<pid_t> out;
        for (pid_t p : descendants(::getpid()))
            if (live_parent(p) == ::getpid())
                out.insert(p);
        return out;
    };
    auto before = own_children();

    Desktop second(options(false));
    EXPECT_EQ(second.exit_code(), 0) << second.log();
    EXPECT_EQ(second.log(),
        "velquin-desktop is already running for " + (config / "velquin-desktop").native() + "\n");
    // None new; one an earlier test of this process left may have ended meanwhile.
    std::set<pid_t> left;
    for (pid_t p : own_children())
        if (!before.contains(p))
            left.insert(p);
    EXPECT_EQ(left, std::set<pid_t> {});
    EXPECT_TRUE(first->engine_ready()) << "the first runs on";

    auto children = descendants(first->pid);
    ::kill(first->pid, SIGKILL);
    EXPECT_TRUE(first->exit_code().has_value());
    EXPECT_TRUE(gone(children));
    first.reset();
    EXPECT_TRUE(fs::exists(config / "velquin-desktop" / "velquin-desktop.lock"));

    Desktop third(options(true));
    ASSERT_GE(third.sock, 0) << third.log();
    EXPECT_TRUE(until([&] { return third.engine_ready(); })) << third.log();
    EXPECT_FALSE(third.exited());
}

// A configuration folder where the instance lock cannot be made (a folder in the lock file's
// place): the start says so on stderr and in a toast and runs read-only there, so a second
// window unseen on the same folder loses nothing to it: a setting changed is not saved. The
// settings panel and the schedules dialog keep saying so, and each change is told as not saved.
TEST_F(DesktopTest, AFolderThatCannotBeLockedRunsReadOnlyAndSaysSo)
{
    test_support::TempDir shared;
    auto config = shared.path() / "config";
    auto folder = config / "velquin-desktop";
    fs::create_directories(folder / "velquin-desktop.lock");
    std::string const settings = "{\"frameTiming\":false}\n";
    std::ofstream(folder / "settings.json") << settings;

    Desktop app({ VELQUIN_DESKTOP, true, std::nullopt, config, {} });
    ASSERT_GE(app.sock, 0) << app.log();
    auto why = (folder / "velquin-desktop.lock").native() + ": Is a directory";
    EXPECT_TRUE(until([&] {
        return app.log().find("velquin-desktop: cannot lock " + why + "; running read-only there")
            != std::string::npos;
    })) << app.log();
    EXPECT_TRUE(until([&] { return app.window_text("/toast").starts_with("Read-only: " + why + "; "); }))
        << base::json::write(app.window_at(""));

    // Kept in sight once the start's toast is gone: the settings panel and the schedules dialog say
    // so, and each change there is told as not saved.
    EXPECT_TRUE(until([&] { return app.window_at("/toast").is_null(); }))
        << base::json::write(app.window_at(""));
    ASSERT_EQ(base::json::write(app.action("open_settings")), R"({"ok":true})");
    EXPECT_TRUE(until([&] { return test_support::listed(app, "settings-read-only"); }))
        << base::json::write(app.elements());
    app.action("set_setting", R"({"key":"frameTiming","value":true})");
    ASSERT_TRUE(until([&] { return app.at("/settings/frameTiming") == base::json::Value(true); }));
    EXPECT_TRUE(until([&] {
        return app.window_text("/toast") == "Read-only: the settings are not saved (" + why + ")";
    })) << base::json::write(app.window_at(""));
    test_support::shot(app, test_support::shots_in(shared.path()), "read-only-settings.png");
    ASSERT_EQ(base::json::write(app.action("close_settings")), R"({"ok":true})");
    ASSERT_EQ(base::json::write(app.action("open_schedules")), R"({"ok":true})");
    EXPECT_TRUE(until([&] { return test_support::listed(app, "schedules-read-only"); }))
        << base::json::write(app.elements());
    auto made = app.action("create_schedule", R"({"at":"*/5 * * * *","prompt":"poll"})");
    EXPECT_EQ(made.as_object().at("ok"), base::json::Value(true)) << base::json::write(made);
    EXPECT_TRUE(until([&] {
        return app.window_text("/toast") == "Read-only: the schedules are not saved (" + why + ")";
    })) << base::json::write(app.window_at(""));
    test_support::shot(app, test_support::shots_in(shared.path()), "read-only-schedules.png");
    ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
    EXPECT_TRUE(app.exit_code().has_value());
    std::ifstream in(folder / "settings.json");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), settings);
    EXPECT_FALSE(fs::exists(folder / "schedules.json"));
}

// A start of a folder copy of the app (the program, linked, beside its "cli" folder) clears what
// an update killed while unpacking left beside it.
TEST_F(DesktopTest, AStartClearsWhatAnUpdateKilledWhileUnpackingLeft)
{
    test_support::TempDir tmp;
    auto app = tmp.path() / "apps" / "velquin";
    fs::create_directories(app / "cli");
    std::error_code ec;
    fs::create_hard_link(VELQUIN_DESKTOP, app / "velquin-desktop", ec);
    if (ec)
        GTEST_SKIP() << "cannot link the program beside a folder of its own: " << ec.message();
    auto unpack = tmp.path() / "apps" / ".velquin.unpack";
    fs::create_directories(unpack / "velquin-0.2.0" / "cli");
    std::ofstream(unpack / "velquin-0.2.0" / "velquin-desktop") << "half of a program";

    Desktop started({ (app / "velquin-desktop").native(), true, "skip", std::nullopt,
        { "XDG_CACHE_HOME=" + (tmp.path() / "cache").native() } });
    ASSERT_GE(started.sock, 0) << started.log();
    EXPECT_TRUE(until([&] { return !fs::exists(unpack); })) << started.log();
    EXPECT_TRUE(fs::is_regular_file(app / "velquin-desktop"));
    EXPECT_TRUE(fs::is_directory(app / "cli"));
}
