// The cards that wait for the user, answered with the mouse in velquin-desktop under Xvfb against
// the engine double: a permission allowed once, always, and denied; a question answered by
// choosing an option and by typing; a plan approved (what was typed dropped) and sent back with
// feedback. The double tells at the end of each turn the body each answer reached it with, and
// each card leaves the window once answered.

#include <tests/support/xdo.hpp>
#include <tests/support/xvfb_test.hpp>

#include <ui/backend/x11_testing.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using base::json::Value;
using test_support::click;
using test_support::Desktop;
using test_support::listed;
using test_support::type_text;
using test_support::until;
using test_support::xdo;
using namespace std::chrono_literals;

struct CardsTest : test_support::XvfbTest {
    std::optional<Desktop> app;

    void SetUp() override
    {
        XvfbTest::SetUp();
        if (!xvfb)
            return;
        app.emplace(VELQUIN_DESKTOP);
        ASSERT_TRUE(until([&] { return app->engine_ready(); })) << app->log();
        ASSERT_EQ(base::json::write(app->action("new_session")), R"({"ok":true})") << app->log();
        ASSERT_TRUE(until([&] { return !app->text_at("/activeSessionId").empty(); })) << app->log();
    }

    // Sends a prompt once the turn before has ended.
    void prompt(std::string const& text)
    {
        ASSERT_TRUE(until([&] { return app->no_turn_running(); })) << app->log();
        app->action("set_composer", base::json::write(Value(base::json::Object { { "text", text } })));
        ASSERT_EQ(base::json::write(app->action("send")), R"({"ok":true})") << app->log();
    }

    // The turn's text tells the answer's body as the engine received it.
    void reached(std::string const& line)
    {
        EXPECT_TRUE(until([&] { return app->transcript_text().find(line) != std::string::npos; }))
            << line << "\n"
            << app->transcript_text() << app->log();
    }
};

TEST_F(CardsTest, APermissionAllowedOnceAlwaysAndDeniedByItsButtons)
{
    struct Case {
        std::string button;
        std::string body;
    };
    for (auto const& c : { Case { "permission-once", R"({"reply":"once"})" },
             Case { "permission-always", R"({"reply":"always"})" },
             Case { "permission-deny", R"({"reply":"reject"})" } }) {
        SCOPED_TRACE(c.button);
        prompt("please edit the notes");
        ASSERT_TRUE(until([&] { return app->at("/pending/permission").is_object(); })) << app->log();
        ASSERT_TRUE(click(*app, c.button, 20s)) << base::json::write(app->elements());
        EXPECT_TRUE(until(
            [&] { return app->at("/pending/permission").is_null() && !listed(*app, "permission-once"); }));
        reached("Permission reply: " + c.body);
    }
}

TEST_F(CardsTest, AQuestionAnsweredByAnOptionAndByTyping)
{
    prompt("a question for you");
    ASSERT_TRUE(until([&] { return app->at("/pending/question").is_object(); })) << app->log();
    ASSERT_TRUE(click(*app, "question-0-option-1"));
    ASSERT_TRUE(click(*app, "question-submit"));
    EXPECT_TRUE(
        until([&] { return app->at("/pending/question").is_null() && !listed(*app, "question-submit"); }));
    reached(R"(Question reply: {"answers":[["The code"]]})");

    // A typed answer takes the place of a chosen option; Enter in the field submits.
    prompt("another question for you");
    ASSERT_TRUE(until([&] { return app->at("/pending/question").is_object(); })) << app->log();
    ASSERT_TRUE(click(*app, "question-0-option-0"));
    ASSERT_TRUE(click(*app, "question-0-other"));
    ASSERT_TRUE(type_text(*app, "  The docs "));
    ASSERT_TRUE(xdo(app->pid, "xdotool key Return"));
    EXPECT_TRUE(
        until([&] { return app->at("/pending/question").is_null() && !listed(*app, "question-submit"); }));
    reached(R"(Question reply: {"answers":[["The docs"]]})");
}

TEST_F(CardsTest, APlanApprovedAndSentBackWithFeedback)
{
    // Approving sends no message, whatever the field holds; the field is emptied.
    prompt("plan it first");
    ASSERT_TRUE(until([&] { return app->at("/pending/plan").is_object(); })) << app->log();
    ASSERT_TRUE(click(*app, "plan-feedback"));
    ASSERT_TRUE(type_text(*app, "ignored"));
    ASSERT_TRUE(click(*app, "plan-approve"));
    EXPECT_TRUE(until([&] { return app->at("/pending/plan").is_null() && !listed(*app, "plan-approve"); }));
    reached(R"(Plan reply: {"reply":"once"})");

    // Keeping planning sends the feedback without its surrounding blanks.
    prompt("plan it again");
    ASSERT_TRUE(until([&] { return app->at("/pending/plan").is_object(); })) << app->log();
    ASSERT_TRUE(click(*app, "plan-feedback"));
    ASSERT_TRUE(type_text(*app, "  add a test  "));
    ASSERT_TRUE(click(*app, "plan-reject"));
    EXPECT_TRUE(until([&] { return app->at("/pending/plan").is_null() && !listed(*app, "plan-reject"); }));
    reached(R"(Plan reply: {"reply":"reject","message":"add a test"})");
}

}
