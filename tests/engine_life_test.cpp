// velquin-desktop under Xvfb, the engine's life seen from outside: an engine killed outright is
// started again by what needs it next, and what was sent meanwhile goes to the new one; an engine
// that keeps dying ends in an error, not a storm of starts; a prompt sent while the engine starts
// waits for it; a window killed outright leaves no engine, and the next window ends what the last
// one's engine left running.

#include <tests/support/desktop.hpp>
#include <tests/support/proc.hpp>
#include <tests/support/xvfb_test.hpp>

#include <base/json/codec.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace engine_life {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using test_support::Desktop;
using test_support::until;

std::string written(Value const& v)
{
    return base::json::write(v);
}

struct EngineLifeTest : test_support::XvfbTest {
    test_support::TempDir here;

    test_support::DesktopOptions options(std::vector<std::string> env = {}, bool kept_config = false)
    {
        std::optional<fs::path> config;
        if (kept_config)
            config = here.path() / "config";
        return { VELQUIN_DESKTOP, true, std::nullopt, config, std::move(env) };
    }

    // A small engine of the test's own, as a shell script.
    fs::path script(std::string const& name, std::string const& body)
    {
        auto path = here.path() / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
};

bool alive(pid_t pid)
{
    auto stat = test_support::proc_stat(pid);
    return stat && stat->state != 'Z' && stat->state != 'X';
}

// The live engine doubles below the program, and the one when there is one.
std::vector<pid_t> doubles_of(pid_t root)
{
    std::vector<pid_t> out;
    for (auto const& p : test_support::processes())
        if (p.ppid == root && alive(p.pid)
            && test_support::proc_file("/proc/" + std::to_string(p.pid) + "/cmdline").find("engine-double")
                != std::string::npos)
            out.push_back(p.pid);
    return out;
}

std::optional<pid_t> engine_of(Desktop& app)
{
    std::optional<pid_t> found;
    until([&] {
        auto all = doubles_of(app.pid);
        if (all.size() == 1)
            found = all.front();
        return found.has_value();
    });
    return found;
}

std::size_t lines_of(fs::path const& file)
{
    std::istringstream in(test_support::read_file(file));
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

TEST_F(EngineLifeTest, AKilledEngineIsStartedAgainByAPromptOrANewSession)
{
    // Every engine double started logs its requests here.
    auto log = here.path() / "requests.log";
    auto sessions_made = [&] {
        std::istringstream in(test_support::read_file(log));
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            if (auto v = base::json::parse(line); v && v->is_object()
                && v->as_object().at("method") == Value("POST")
                && v->as_object().at("path") == Value("/session"))
                ++n;
        return n;
    };
    Desktop app(options({ "VELQUIN_DOUBLE_LOG=" + log.native() }));
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    auto first = engine_of(app);
    ASSERT_TRUE(first) << app.log();

    ::kill(*first, SIGKILL);
    ASSERT_TRUE(until([&] { return app.text_at("/server/status") == "error"; })) << app.log();
    // A prompt with no session open: the engine starts again, a session is made, the prompt runs there.
    app.action("set_composer", R"({"text":"look around"})");
    EXPECT_EQ(written(app.action("send")), R"({"ok":true})") << app.log();
    EXPECT_EQ(app.text_at("/composer/text"), "");
    EXPECT_TRUE(until([&] {
        return app.transcript_text().find("Ask me anything else.") != std::string::npos;
    })) << app.log();
    EXPECT_EQ(app.text_at("/server/status"), "ready");
    auto second = engine_of(app);
    ASSERT_TRUE(second) << app.log();
    EXPECT_NE(*second, *first);
    EXPECT_FALSE(alive(*first));
    EXPECT_TRUE(until([&] { return app.window_at("/sending") == Value(false); }));

    // Killed again: a new session starts it again as well, and is made there.
    ::kill(*second, SIGKILL);
    ASSERT_TRUE(until([&] { return app.text_at("/server/status") == "error"; })) << app.log();
    EXPECT_EQ(written(app.action("new_session")), R"({"ok":true})") << app.log();
    EXPECT_TRUE(until([&] { return app.engine_ready() && sessions_made() == 2; }))
        << test_support::read_file(log) << app.log();
    auto third = engine_of(app);
    ASSERT_TRUE(third) << app.log();
    EXPECT_NE(*third, *second);
}

TEST_F(EngineLifeTest, AnEngineThatKeepsDyingEndsInAnErrorNotInAStormOfStarts)
{
    // It says where it listens (nothing answers there) and ends a moment later, every time.
    auto starts = here.path() / "starts.log";
    auto engine = script("dying-engine",
        "echo started >> '" + starts.native()
            + "'\necho 'velquin server listening on http://127.0.0.1:9'\nsleep 0.3\nexit 3\n");
    Desktop app(options({ "QVX_CLI_BIN=" + engine.native() }));
    ASSERT_GE(app.sock, 0) << app.log();
    // Each new session asked for while it is down starts it once more, each a while after the last.
    std::string error;
    EXPECT_TRUE(until(
        [&] {
            error = app.text_at("/server/error");
            if (error.starts_with("The engine stopped 4 times"))
                return true;
            if (app.text_at("/server/status") == "error")
                app.action("new_session");
            return false;
        },
        60s))
        << error << "\n"
        << app.log();
    EXPECT_EQ(lines_of(starts), 4u) << app.log();
    EXPECT_TRUE(error.ends_with("(the last time: The engine stopped (exit status: 3))")) << error;
    // Asked again at once, it says why nothing starts.
    auto refused = app.action("new_session");
    EXPECT_EQ(written(refused),
        written(Value(base::json::Object { { "ok", false }, { "error", "server not ready: " + error } })));
    EXPECT_EQ(app.text_at("/server/status"), "error");
    EXPECT_EQ(lines_of(starts), 4u);
}

TEST_F(EngineLifeTest, APromptSentWhileTheEngineStartsWaitsForIt)
{
    // An engine that takes its time to say where it listens.
    auto engine = script("slow-engine",
        "sleep 4\nexec '" + fs::absolute("tools/engine-double/engine-double").native() + "' \"$@\"\n");
    Desktop app(options({ "QVX_CLI_BIN=" + engine.native() }));
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_EQ(app.text_at("/server/status"), "starting") << app.log();
    app.action("set_composer", R"({"text":"look around"})");
    EXPECT_EQ(written(app.action("send")), R"({"ok":true})") << app.log();
    EXPECT_EQ(app.text_at("/composer/text"), "");
    EXPECT_EQ(app.window_at("/sending"), Value(true));
    EXPECT_TRUE(until([&] {
        return app.transcript_text().find("Ask me anything else.") != std::string::npos;
    })) << app.log();
    EXPECT_TRUE(until([&] { return app.window_at("/sending") == Value(false); }));
    EXPECT_EQ(app.window_text("/toast"), "");
}

// Ends the process at the end of the test, should it still run.
struct Reaped {
    pid_t pid = 0;
    ~Reaped()
    {
        if (pid > 0 && alive(pid))
            ::kill(pid, SIGKILL);
    }
};

TEST_F(EngineLifeTest, AKilledWindowLeavesNoEngineAndTheNextWindowEndsWhatItRan)
{
    // The engine does not watch its parent; a prompt leaves a shell of its running.
    auto env = std::vector<std::string> { "VELQUIN_DOUBLE_STAYS=1" };
    Reaped engine, shell;
    {
        Desktop app(options(env, true));
        ASSERT_GE(app.sock, 0) << app.log();
        ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
        auto found = engine_of(app);
        ASSERT_TRUE(found) << app.log();
        engine.pid = *found;
        EXPECT_EQ(written(app.action("new_session")), R"({"ok":true})") << app.log();
        ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); })) << app.log();
        app.action("set_composer", R"({"text":"run the build in the background"})");
        EXPECT_EQ(written(app.action("send")), R"({"ok":true})") << app.log();
        auto pid_file = app.dir.path() / "project" / ".background-pid";
        ASSERT_TRUE(until([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; })) << app.log();
        std::ifstream(pid_file) >> shell.pid;
        ASSERT_TRUE(alive(shell.pid));

        ASSERT_EQ(::kill(app.pid, SIGKILL), 0);
        EXPECT_TRUE(app.exit_code());
        EXPECT_TRUE(until([&] { return !alive(engine.pid); })) << "the engine outlived its window";
    }
    // What it ran is ended by the next window, which runs its own engine alone.
    Desktop next(options(env, true));
    ASSERT_GE(next.sock, 0) << next.log();
    ASSERT_TRUE(until([&] { return next.engine_ready(); })) << next.log();
    EXPECT_TRUE(until([&] { return !alive(shell.pid); })) << next.log();
    EXPECT_EQ(doubles_of(next.pid).size(), 1u);
    EXPECT_NE(next.log().find("which an earlier window's engine left"), std::string::npos) << next.log();
}

}

namespace engine_life {

// A child of the program runs "sleep infinity", as the inhibitors here do.
bool inhibiting(pid_t app)
{
    for (auto const& p : test_support::processes())
        if (p.ppid == app && alive(p.pid)
            && test_support::proc_file("/proc/" + std::to_string(p.pid) + "/cmdline")
                == std::string("sleep\0infinity\0", 15))
            return true;
    return false;
}

TEST_F(EngineLifeTest, KeepAwakeTriesTheNextInhibitorAndSaysWhenNoneHolds)
{
    // systemd-inhibit as where it cannot reach the system's bus: it exits 1 at once.
    for (bool second_holds : { true, false }) {
        SCOPED_TRACE(second_holds ? "gnome-session-inhibit holds" : "neither holds");
        test_support::TempDir bin;
        auto write = [&](char const* name, char const* body) {
            std::ofstream(bin.path() / name) << "#!/bin/sh\n" << body;
            fs::permissions(bin.path() / name, fs::perms::owner_all);
        };
        write("systemd-inhibit", "exit 1\n");
        write("gnome-session-inhibit", second_holds ? "shift 4\nexec \"$@\"\n" : "exit 1\n");
        char const* path = std::getenv("PATH");
        Desktop app(options({ "PATH=" + bin.path().native() + ":" + (path ? path : "/usr/bin:/bin") }));
        ASSERT_GE(app.sock, 0) << app.log();
        ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
        EXPECT_EQ(written(app.action("new_session")), R"({"ok":true})") << app.log();
        ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); })) << app.log();
        app.action("set_composer", R"({"text":"list the files slowly"})");
        EXPECT_EQ(written(app.action("send")), R"({"ok":true})") << app.log();
        ASSERT_TRUE(until([&] {
            auto rows = app.at("/sessions");
            return rows.is_array() && !rows.as_array().empty()
                && rows.as_array()[0].as_object().at("running") == Value(true);
        })) << app.log();
        std::string const none = "keep-awake: no inhibitor holds (systemd-inhibit: exit status 1; "
                                 "gnome-session-inhibit: exit status 1)";
        if (second_holds) {
            // The second program runs the command it was given, for as long as the turn runs.
            EXPECT_TRUE(until([&] { return inhibiting(app.pid); })) << app.log();
            EXPECT_TRUE(until([&] { return app.at("/keepAwake") == Value(true); }));
            EXPECT_EQ(app.log().find(none), std::string::npos) << app.log();
        } else {
            EXPECT_TRUE(until([&] { return app.log().find(none) != std::string::npos; })) << app.log();
            EXPECT_EQ(app.at("/keepAwake"), Value(false));
            auto log = app.log();
            EXPECT_EQ(log.find(none), log.rfind(none)) << "said once";
        }
        // Stopped, the turn lets its inhibitor go (a window killed outright would not).
        app.action("stop");
        EXPECT_TRUE(until([&] { return app.no_turn_running() && !inhibiting(app.pid); })) << app.log();
    }
}

}

namespace engine_life {

TEST_F(EngineLifeTest, ListsTheEngineDidNotGiveAreAskedForAgainWhileTheStreamRuns)
{
    // Every request but the event stream waits 12 s, and the window waits 3 s for an answer: the
    // loads at ready fail while the stream connects and stays.
    Desktop app(options({ "QVX_ENGINE_ANSWER_SECONDS=3", "VELQUIN_DOUBLE_MUTE_SECONDS=12",
        "VELQUIN_DOUBLE_MUTE_BUT_STREAM=1" }));
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    EXPECT_EQ(written(app.at("/settings/models")).find("acme/acme-large"), std::string::npos);
    EXPECT_TRUE(until(
        [&] { return written(app.at("/settings/models")).find("acme/acme-large") != std::string::npos; },
        60s))
        << written(app.at("/settings")) << app.log();
    EXPECT_TRUE(until([&] { return app.text_at("/engineVersion") == "0.1.198"; }, 30s))
        << written(app.at("/engineVersion"));
}

}

namespace engine_life {

TEST_F(EngineLifeTest, AStreamCutAtATurnsEndDoesNotLeaveTheSessionRunning)
{
    // Every stream ends just as the first turn does, before it tells the turn's end.
    Desktop app(options({ "VELQUIN_DOUBLE_CUT_AT_TURN_END=1" }));
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    EXPECT_EQ(written(app.action("new_session")), R"({"ok":true})") << app.log();
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); })) << app.log();
    app.action("set_composer", R"({"text":"look around"})");
    EXPECT_EQ(written(app.action("send")), R"({"ok":true})") << app.log();
    // Once the stream is open again, the session's messages tell the turn ended.
    EXPECT_TRUE(until([&] {
        auto rows = app.at("/sessions");
        return rows.is_array() && rows.as_array().size() == 1
            && rows.as_array()[0].as_object().at("running") == Value(false)
            && app.transcript_text().find("Ask me anything else.") != std::string::npos;
    })) << written(app.at("/sessions"))
        << app.log();
    EXPECT_EQ(app.at("/keepAwake"), Value(false));
}

}

namespace engine_life {

TEST_F(EngineLifeTest, APromptSentWhileTheStreamNeverConnectsIsNotSilentlyLost)
{
    // The engine answers everything but its event stream.
    Desktop app(options({ R"(VELQUIN_DOUBLE_SLOW={"/global/event": 300})" }));
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    // The start waits for the stream as long, then goes on (past the socket's 10 s for an answer).
    app.action("new_session");
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); }, 40s)) << app.log();
    app.action("set_composer", R"({"text":"look around"})");
    EXPECT_EQ(written(app.action("send")), R"({"ok":true})") << app.log();
    // After the wait for the stream it goes all the same, and the window says what that means.
    EXPECT_TRUE(until(
        [&] {
            return app.window_text("/toast")
                == "The prompt was sent, but its replies cannot stream: the engine's event stream did not "
                   "connect";
        },
        40s))
        << app.window_text("/toast") << app.log();
    EXPECT_NE(app.log().find("the prompt was sent, but the engine's event stream is not connected"),
        std::string::npos)
        << app.log();
}

}
