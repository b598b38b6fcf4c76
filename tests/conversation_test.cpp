// The conversation of velquin-desktop under Xvfb against the engine double, driven through its
// automation socket: a prompt with an attached file typed and sent with no session, the session
// started, the prompt drawn with its file and the streamed reply in the transcript; then a fork from the
// prompt, a rewind to it with the prompt back in the composer, and the rewind undone from the
// command palette. A missing engine: its whole error readable, on stderr, and Enter told why.

#include <tests/support/desktop_shot.hpp>
#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <ui/backend/x11_testing.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using test_support::Desktop;
using test_support::until;
using test_support::xdo;

std::string written(Value const& v)
{
    return base::json::write(v);
}

struct ConversationTest : test_support::XvfbTest { };

// The ids of the elements the window drew last.
std::vector<std::string> element_ids(Desktop& app)
{
    std::vector<std::string> out;
    auto list = app.elements();
    if (list.is_array())
        for (auto const& e : list.as_array())
            if (auto const* id = e.as_object().if_contains("id"); id && id->is_string())
                out.emplace_back(id->get_string());
    return out;
}

bool has_element(Desktop& app, std::string_view prefix)
{
    for (auto const& id : element_ids(app))
        if (id.starts_with(prefix))
            return true;
    return false;
}

std::size_t transcript_size(Desktop& app)
{
    auto t = app.at("/transcript");
    return t.is_array() ? t.as_array().size() : 0;
}

}

TEST_F(ConversationTest, SendStartsASessionThenForkRewindAndUndo)
{
    Desktop app(VELQUIN_DESKTOP);
    ASSERT_GE(app.sock, 0) << app.log();
    ASSERT_TRUE(until([&] { return app.engine_ready(); })) << app.log();
    auto notes = app.dir.path() / "project" / "notes.txt";
    std::ofstream(notes) << "two lines\nof notes\n";

    EXPECT_EQ(written(app.action("set_composer", R"({"text":"Look at my notes"})")), R"({"ok":true})");
    EXPECT_EQ(
        written(app.action("attach_file", R"({"path":")" + notes.native() + R"("})")), R"({"ok":true})");
    EXPECT_TRUE(until([&] { return has_element(app, "attachment-0"); })) << written(app.elements());
    // No session yet: send starts one, holds the prompt, and answers once the prompt is posted.
    EXPECT_EQ(written(app.action("send")), R"({"ok":true})") << app.log();
    ASSERT_TRUE(until([&] { return !app.text_at("/activeSessionId").empty(); }));
    EXPECT_EQ(app.text_at("/composer/text"), "");
    ASSERT_TRUE(until([&] {
        return app.transcript_text().find("Ask me anything else.") != std::string::npos;
    })) << app.log();
    ASSERT_TRUE(until([&] {
        auto running = app.at("/sessions/0/running");
        return running.is_bool() && !running.get_bool();
    }));

    auto user_id = app.text_at("/transcript/0/id");
    auto reply_id = app.text_at("/transcript/1/id");
    EXPECT_EQ(app.text_at("/transcript/0/role"), "user");
    EXPECT_EQ(app.text_at("/transcript/0/parts/0/text"), "Look at my notes");
    EXPECT_EQ(app.text_at("/transcript/0/parts/1/type"), "file");
    EXPECT_EQ(app.text_at("/transcript/0/parts/1/filename"), "notes.txt");
    // Drawn: the prompt's file as its chip, which opens the file.
    ASSERT_TRUE(until([&] { return has_element(app, "sent-file-" + user_id + "-1"); }))
        << written(app.elements());

    // A fork from the prompt: a new session, active, titled after the source.
    auto source = app.text_at("/activeSessionId");
    auto source_title = app.text_at("/sessions/0/title");
    EXPECT_EQ(written(app.action("fork_session", R"({"messageId":")" + reply_id + R"("})")), R"({"ok":true})")
        << app.log();
    ASSERT_TRUE(until([&] { return app.text_at("/activeSessionId") != source; }));
    ASSERT_TRUE(until([&] {
        auto s = app.at("/sessions");
        for (auto const& row : s.as_array())
            if (row.as_object().at("id") == app.at("/activeSessionId"))
                return row.as_object().at("title").as_string() == source_title + " (fork)";
        return false;
    })) << written(app.at("/sessions"));
    ASSERT_TRUE(until([&] { return transcript_size(app) == 1; })) << written(app.at("/transcript"));
    EXPECT_EQ(app.text_at("/transcript/0/parts/0/text"), "Look at my notes");

    // Back to the source, rewound to the prompt: the prompt's text returns to the composer.
    EXPECT_EQ(written(app.action("select_session", R"({"id":")" + source + R"("})")), R"({"ok":true})");
    ASSERT_TRUE(until([&] { return transcript_size(app) == 2; }));
    EXPECT_EQ(written(app.action("rewind", R"({"messageId":")" + reply_id + R"("})")),
        R"({"ok":false,"error":"not a user message: )" + reply_id + R"("})");
    EXPECT_EQ(written(app.action("rewind", R"({"messageId":")" + user_id + R"("})")), R"({"ok":true})")
        << app.log();
    EXPECT_TRUE(until([&] { return app.text_at("/composer/text") == "Look at my notes"; }))
        << app.text_at("/composer/text");
    ASSERT_TRUE(until([&] { return transcript_size(app) == 0; })) << written(app.at("/transcript"));

    // Undone from the palette, as the user does (the command is the window's own): the messages
    // come back.
    EXPECT_EQ(written(app.action("open_palette")), R"({"ok":true})");
    ASSERT_TRUE(until([&] { return app.at("/palette/open") == Value(true); }));
    ASSERT_TRUE(xdo(app.pid, "xdotool type --delay 20 'Undo rewind' && xdotool key Return"));
    ASSERT_TRUE(until([&] { return transcript_size(app) == 2; }))
        << written(app.at("/transcript")) << app.log();
    ASSERT_TRUE(until([&] { return app.at("/palette/open") == Value(false); }));
}

// An engine path that names nothing: the title bar's status says the whole error in its tooltip
// and in the element list (the line itself is cut at the window's width), the error is written
// to stderr, and Enter in the composer says why nothing was sent, keeping the text.
TEST_F(ConversationTest, AMissingEngineSaysSoAndEnterAnswersWhy)
{
    std::string const bin = "/nonexistent/velquin/a-folder-long-enough-to-cut/bin/velquin";
    Desktop app({ VELQUIN_DESKTOP, true, "skip", std::nullopt, { "QVX_CLI_BIN=" + bin } });
    ASSERT_GE(app.sock, 0) << app.log();
    std::string const error = "cannot start " + bin + ": No such file or directory";
    ASSERT_TRUE(until([&] { return app.text_at("/server/status") == "error"; })) << app.log();
    EXPECT_TRUE(until([&] {
        return test_support::label_of(app, "engine-status") == "Server error: " + error;
    })) << test_support::label_of(app, "engine-status");
    EXPECT_NE(app.log().find("engine: " + error + "\n"), std::string::npos) << app.log();

    ASSERT_TRUE(test_support::click(app, "composer"));
    ASSERT_TRUE(test_support::type_text(app, "hello there"));
    ASSERT_TRUE(until([&] { return app.text_at("/composer/text") == "hello there"; }))
        << written(app.at("/composer"));
    ASSERT_TRUE(test_support::press_keys(app, "Return"));
    EXPECT_TRUE(until([&] { return app.window_text("/toast") == "server not ready: " + error; }))
        << written(app.window_at(""));
    EXPECT_EQ(app.text_at("/composer/text"), "hello there") << "nothing sent, nothing lost";
    // The tooltip under the pointer, to look at.
    ASSERT_TRUE(test_support::hover(app, "engine-status"));
    std::this_thread::sleep_for(1500ms);
    test_support::shot(app, test_support::shots_in(app.dir.path()), "missing-engine-tooltip.png");
}
