// velquin-desktop under Xvfb against the engine double, its link to the engine seen from outside:
// a prompt sent the moment the engine is ready streams (the event stream is open before it goes
// out); an engine stopped around a send runs that prompt once, never twice.

#include <tests/support/desktop.hpp>
#include <tests/support/proc.hpp>
#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <base/json/codec.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace engine_link {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using test_support::Desktop;
using test_support::until;

struct EngineLinkTest : test_support::XvfbTest {
    test_support::TempDir here;
    fs::path log = here.path() / "requests.log";

    test_support::DesktopOptions options(std::vector<std::string> env = {})
    {
        env.push_back("VELQUIN_DOUBLE_LOG=" + log.native());
        return { VELQUIN_DESKTOP, true, std::nullopt, std::nullopt, std::move(env) };
    }

    // The double's requests so far, "METHOD /path" each, in the order it took them.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> out;
        std::istringstream in(test_support::read_file(log));
        for (std::string line; std::getline(in, line);) {
            auto v = base::json::parse(line);
            if (!v || !v->is_object())
                continue;
            auto const& o = v->as_object();
            out.push_back(
                std::string(o.at("method").as_string()) + " " + std::string(o.at("path").as_string()));
        }
        return out;
    }

    // How many requests so far end with this path's tail and have this method.
    std::size_t count(std::string_view method, std::string_view tail) const
    {
        std::size_t n = 0;
        for (auto const& r : requests())
            if (r.starts_with(method) && r.ends_with(tail))
                ++n;
        return n;
    }
};

std::string written(Value const& v)
{
    return base::json::write(v);
}

// The engine double the program started (its child whose command line names it).
std::optional<pid_t> engine_of(Desktop& app)
{
    std::optional<pid_t> found;
    until([&] {
        for (auto const& p : test_support::processes())
            if (p.ppid == app.pid
                && test_support::proc_file("/proc/" + std::to_string(p.pid) + "/cmdline")
                        .find("engine-double")
                    != std::string::npos)
                found = p.pid;
        return found.has_value();
    });
    return found;
}

// Stopped with SIGSTOP for the life of this value, then let go on whatever happened.
struct Stopped {
    pid_t pid;
    explicit Stopped(pid_t p)
        : pid(p)
    {
        ::kill(pid, SIGSTOP);
        until([&] {
            auto stat = test_support::proc_stat(pid);
            return stat && stat->state == 'T';
        });
    }
    ~Stopped() { ::kill(pid, SIGCONT); }
    Stopped(Stopped const&) = delete;
    Stopped& operator=(Stopped const&) = delete;
};

// How many of the transcript's messages have this role and this text.
std::size_t messages_saying(Desktop& app, std::string_view role, std::string_view text)
{
    std::size_t n = 0;
    auto t = app.at("/transcript");
    if (!t.is_array())
        return 0;
    for (auto const& m : t.as_array())
        if (m.as_object().at("role") == Value(std::string(role))
            && written(m).find(text) != std::string::npos)
            ++n;
    return n;
}

// Sends the text from the composer and waits for the toast that says the engine has not confirmed it.
void send_unconfirmed(Desktop& app, std::string const& text)
{
    app.action("set_composer", written(Value(base::json::Object { { "text", text } })));
    EXPECT_EQ(written(app.action("send")), R"({"ok":true})");
    EXPECT_TRUE(until(
        [&] { return app.window_text("/toast").starts_with("The engine has not confirmed the prompt"); },
        20s))
        << app.window_text("/toast") << app.log();
}

bool first_running(Desktop& app)
{
    auto rows = app.at("/sessions");
    return rows.is_array() && !rows.as_array().empty()
        && rows.as_array()[0].as_object().at("running") == Value(true);
}

TEST_F(EngineLinkTest, APromptSentTheMomentTheEngineIsReadyStreams)
{
    // The engine takes a while to answer the event stream, as it may while it starts.
    Desktop app(options({ R"(VELQUIN_DOUBLE_SLOW={"/global/event": 3})" }));
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    // At once: the double tells a turn's events only to the streams open when it runs.
    EXPECT_EQ(written(app.action("new_session")), R"({"ok":true})") << app.log();
    EXPECT_EQ(written(app.action("set_composer", R"({"text":"list the files slowly"})")), R"({"ok":true})");
    EXPECT_EQ(written(app.action("send")), R"({"ok":true})") << app.log();

    // Its step runs for 20 s: the session shows running (only the stream tells that), and its
    // reply streams in.
    EXPECT_TRUE(until([&] { return first_running(app); }, 20s)) << written(app.at("/sessions")) << app.log();
    EXPECT_TRUE(until(
        [&] { return written(app.at("/transcript")).find(R"("status":"running")") != std::string::npos; },
        20s))
        << written(app.at("/transcript"));
    EXPECT_EQ(app.window_at("/sending"), Value(false));
    app.action("stop");
}

TEST_F(EngineLinkTest, AnEngineStoppedAroundASendRunsThePromptAndTheSessionOnce)
{
    // The engine's answers are waited for 3 s here, not 30.
    Desktop app(options({ "QVX_ENGINE_ANSWER_SECONDS=3" }));
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    auto engine = engine_of(app);
    ASSERT_TRUE(engine);
    EXPECT_EQ(written(app.action("new_session")), R"({"ok":true})") << app.log();
    app.action("set_composer", R"({"text":"look around"})");
    EXPECT_EQ(written(app.action("send")), R"({"ok":true})") << app.log();
    ASSERT_TRUE(until([&] {
        return app.transcript_text().find("Ask me anything else.") != std::string::npos;
    })) << app.log();
    auto first = app.text_at("/activeSessionId");
    // Idle again, so that Send posts the prompt rather than queueing it behind the turn.
    ASSERT_TRUE(until([&] {
        auto rows = app.at("/sessions");
        return rows.is_array() && rows.as_array().size() == 1
            && rows.as_array()[0].as_object().at("running") == Value(false);
    }));

    {
        Stopped stopped(*engine);
        // The post waits 3 s for an answer; then the window says what it knows.
        send_unconfirmed(app, "count the files");
        // Not given back as unsent: a second Send has nothing to send.
        EXPECT_EQ(app.text_at("/composer/text"), "");
        EXPECT_EQ(app.action("send").as_object().at("ok"), Value(false));
    }
    // Resumed, the engine runs it: once.
    EXPECT_TRUE(until([&] { return messages_saying(app, "user", "count the files") == 1; }, 30s))
        << written(app.at("/transcript"));
    EXPECT_TRUE(until([&] { return messages_saying(app, "assistant", "Ask me anything else.") == 2; }, 30s))
        << written(app.at("/transcript"));
    EXPECT_EQ(count("POST", "/prompt_async"), 2u) << ::testing::PrintToString(requests());

    {
        Stopped stopped(*engine);
        auto made = app.ask(R"({"cmd":"action","name":"new_session","args":{}})", 60s);
        EXPECT_TRUE(written(made).starts_with(
            R"({"ok":false,"error":"the engine has not confirmed the new session: )"))
            << written(made);
    }
    // The session the engine makes after all is the one asked for: shown, and none more made.
    EXPECT_TRUE(until(
        [&] { return !app.text_at("/activeSessionId").empty() && app.text_at("/activeSessionId") != first; },
        30s))
        << written(app.at("/sessions"));
    EXPECT_EQ(count("POST", "/session"), 2u) << ::testing::PrintToString(requests());
    EXPECT_EQ(app.at("/sessions").as_array().size(), 2u) << written(app.at("/sessions"));
}

TEST_F(EngineLinkTest, APromptTheEngineNeverTookGoesBackToTheComposerOnce)
{
    // The engine reads the first prompt and drops it unanswered: the window cannot tell it was
    // not taken, so it keeps it aside; reads of the session a bound apart (3 s here) then show no
    // user message of it, and it goes back to the composer.
    Desktop app(options({ "QVX_ENGINE_ANSWER_SECONDS=3", R"(VELQUIN_DOUBLE_DROP={"/prompt_async": 1})" }));
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    EXPECT_EQ(written(app.action("new_session")), R"({"ok":true})") << app.log();
    send_unconfirmed(app, "count the files");
    EXPECT_EQ(app.text_at("/composer/text"), "");

    EXPECT_TRUE(until([&] { return app.text_at("/composer/text") == "count the files"; }, 40s))
        << written(app.at("/composer")) << app.log();
    EXPECT_EQ(app.window_text("/toast"), "The engine did not take the prompt: it is back in the composer");
    EXPECT_EQ(messages_saying(app, "user", "count the files"), 0u) << written(app.at("/transcript"));
    EXPECT_EQ(count("POST", "/prompt_async"), 1u) << ::testing::PrintToString(requests());

    // Sent again, it runs once.
    EXPECT_EQ(written(app.action("send")), R"({"ok":true})") << app.log();
    EXPECT_TRUE(until([&] { return messages_saying(app, "assistant", "Ask me anything else.") == 1; }, 30s))
        << written(app.at("/transcript"));
    EXPECT_EQ(messages_saying(app, "user", "count the files"), 1u) << written(app.at("/transcript"));
    EXPECT_EQ(app.text_at("/composer/text"), "");
}

TEST_F(EngineLinkTest, AnUnconfirmedStartTakesNoSessionAnotherStartMade)
{
    // The engine reads the first session start and never answers it: the start, holding the
    // prompt typed with no session open, is set aside. The user's next start is answered: its
    // session is that start's alone, and the held prompt is not sent there.
    Desktop app(options({ "QVX_ENGINE_ANSWER_SECONDS=3", R"(VELQUIN_DOUBLE_DROP={"POST /session": 1})" }));
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    ASSERT_EQ(app.text_at("/activeSessionId"), "");
    app.action("set_composer", R"({"text":"count the files"})");
    auto held = app.ask(R"({"cmd":"action","name":"send","args":{}})", 60s);
    EXPECT_TRUE(
        written(held).starts_with(R"({"ok":false,"error":"the engine has not confirmed the new session: )"))
        << written(held);

    EXPECT_EQ(written(app.action("new_session")), R"({"ok":true})") << app.log();
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); })) << app.log();
    auto made = app.text_at("/activeSessionId");
    app.action("set_composer", R"({"text":"look around"})");
    EXPECT_EQ(written(app.action("send")), R"({"ok":true})") << app.log();
    EXPECT_TRUE(until([&] { return messages_saying(app, "assistant", "Ask me anything else.") == 1; }, 30s))
        << written(app.at("/transcript"));
    EXPECT_EQ(app.text_at("/activeSessionId"), made);
    EXPECT_EQ(messages_saying(app, "user", "count the files"), 0u) << written(app.at("/transcript"));
    EXPECT_EQ(count("POST", "/prompt_async"), 1u) << ::testing::PrintToString(requests());
    EXPECT_EQ(count("POST", "/session"), 2u) << ::testing::PrintToString(requests());
}

TEST_F(EngineLinkTest, AnEngineMuteForItsFirstHalfMinuteStillGivesItsLists)
{
    // Every load at ready fails (the engine's answers are waited for 3 s here); the stream's
    // connect waits longer, and when it is answered the lists are asked for again.
    Desktop app(options({ "QVX_ENGINE_ANSWER_SECONDS=3", "VELQUIN_DOUBLE_MUTE_SECONDS=32" }));
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    // Mute for 32 s from its start: no list has come at ready. Which load fails first, and when
    // it says so, depends on the machine's load; that they all come back later does not.
    EXPECT_EQ(written(app.at("/settings/models")).find("acme/acme-large"), std::string::npos);
    EXPECT_TRUE(until(
        [&] { return written(app.at("/settings/models")).find("acme/acme-large") != std::string::npos; },
        60s))
        << written(app.at("/settings")) << app.log();
    EXPECT_TRUE(until([&] { return app.text_at("/engineVersion") == "0.1.198"; }, 30s))
        << written(app.at("/engineVersion"));
}

TEST_F(EngineLinkTest, StopEndsTheTurnsPermissionCard)
{
    // The double's abort refuses what the turn waits on, as the engine does; the window ends the
    // card itself all the same, for an engine that does not. The card stays, read as ended, and
    // neither its key (Enter) nor the reply action answers it.
    struct Case {
        char const* prompt;
        char const* pending;
        char const* ended;
        char const* action;
        char const* args;
        char const* refused;
    };
    Case const cases[] {
        { "edit the notes", "/pending/permission", "permission-ended", "permission_reply",
            R"({"reply":"once"})", R"({"ok":false,"error":"no pending permission"})" },
        { "a question for you", "/pending/question", "question-ended", "question_reply",
            R"({"answers":[["The code"]]})", R"({"ok":false,"error":"no pending question"})" },
        { "plan it first", "/pending/plan", "plan-ended", "plan_reply", R"({"approve":true})",
            R"({"ok":false,"error":"no pending plan"})" },
    };
    for (auto const& c : cases)
        for (bool keeps : { false, true }) {
            SCOPED_TRACE(std::string(c.prompt)
                + (keeps ? ": the engine keeps what it asked" : ": the engine refuses it"));
            std::vector<std::string> env;
            if (keeps)
                env.push_back("VELQUIN_DOUBLE_ABORT_KEEPS_ASKS=1");
            Desktop app(options(env));
            ASSERT_GE(app.sock, 0) << app.log();
            ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
            EXPECT_EQ(written(app.action("new_session")), R"({"ok":true})") << app.log();
            app.action("set_composer", written(Value(base::json::Object { { "text", c.prompt } })));
            EXPECT_EQ(written(app.action("send")), R"({"ok":true})") << app.log();
            ASSERT_TRUE(until([&] { return app.at(c.pending).is_object(); })) << app.log();

            EXPECT_EQ(written(app.action("stop")), R"({"ok":true})") << app.log();
            // Answered once the window has taken the stop in: nothing is pending then.
            EXPECT_TRUE(app.at(c.pending).is_null()) << written(app.at("/pending"));
            ASSERT_TRUE(until([&] { return test_support::listed(app, c.ended); })) << written(app.elements());
            EXPECT_EQ(test_support::label_of(app, c.ended), "The turn ended: this can no longer be answered");
            EXPECT_FALSE(test_support::listed(app, "permission-once"));
            EXPECT_FALSE(test_support::listed(app, "question-submit"));
            EXPECT_FALSE(test_support::listed(app, "plan-approve"));
            // The turn ends where it stood: nothing of the refusal reads as the user's answer.
            EXPECT_EQ(app.transcript_text().find(" reply: "), std::string::npos) << app.transcript_text();
            // Enter on the card, Allow once or Submit on a live one, does nothing.
            ASSERT_TRUE(test_support::click(app, c.ended)) << written(app.elements());
            ASSERT_TRUE(test_support::xdo(app.pid, "xdotool key Return"));
            EXPECT_EQ(written(app.action(c.action, c.args)), c.refused);
            EXPECT_TRUE(until([&] {
                auto rows = app.at("/sessions");
                return rows.is_array() && !rows.as_array().empty()
                    && rows.as_array()[0].as_object().at("running") == Value(false);
            })) << written(app.at("/sessions"));
            EXPECT_EQ(count("POST", "/reply"), 0u) << ::testing::PrintToString(requests());
            EXPECT_TRUE(app.at(c.pending).is_null()) << written(app.at("/pending"));
            EXPECT_TRUE(test_support::listed(app, c.ended)) << written(app.elements());
            fs::remove(log);
        }
}

TEST_F(EngineLinkTest, AHundredMegabyteStreamLineIsDroppedAndTheStreamGoesOn)
{
    Desktop app(options({ "VELQUIN_DOUBLE_LONG_LINE_MB=100" }));
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    EXPECT_TRUE(until([&] {
        return app.log().find("dropped an event the engine sent: an event longer than 64 MiB was dropped")
            != std::string::npos;
    })) << app.log();
    // The same connection carries on: a turn streams in.
    EXPECT_EQ(written(app.action("new_session")), R"({"ok":true})") << app.log();
    app.action("set_composer", R"({"text":"look around"})");
    EXPECT_EQ(written(app.action("send")), R"({"ok":true})") << app.log();
    EXPECT_TRUE(until([&] {
        return app.transcript_text().find("Ask me anything else.") != std::string::npos;
    })) << app.log();
    EXPECT_EQ(count("GET", "/global/event"), 1u) << ::testing::PrintToString(requests());
}

}
