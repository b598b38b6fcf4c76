// The cards that wait for the user, answered with the mouse in velquin-desktop under Xvfb against
// the engine double: a permission allowed once, always, and denied; a question answered by
// choosing an option and by typing; a plan approved (what was typed dropped) and sent back with
// feedback. The double tells at the end of each turn the body each answer reached it with, and
// each card leaves the window once answered.

#include <tests/support/desktop.hpp>

#include <ui/backend/x11_testing.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using base::json::Value;
using test_support::Desktop;
using test_support::until;
using namespace std::chrono_literals;

// Runs xdotool commands on the program's window, focused first; "$w" names it.
bool xdo(pid_t pid, std::string const& commands)
{
    std::string line = "w=$(xdotool search --sync --onlyvisible --pid " + std::to_string(pid)
        + " 2>/dev/null | head -n1) && xdotool windowfocus --sync \"$w\" && " + commands;
    return std::system(line.c_str()) == 0;
}

// The centre of a listed element, once it is listed.
std::optional<std::pair<int, int>> centre(Desktop& app, std::string const& id)
{
    auto list = app.elements();
    if (!list.is_array())
        return std::nullopt;
    for (auto const& e : list.as_array()) {
        auto const& o = e.as_object();
        if (o.at("id").as_string() != id)
            continue;
        auto const& b = o.at("bounds").as_array();
        if (b[2].is_null() || b[3].is_null())
            return std::nullopt;
        auto n = [&](std::size_t i) { return b[i].to_number<double>(); };
        return std::pair { static_cast<int>(n(0) + n(2) / 2), static_cast<int>(n(1) + n(3) / 2) };
    }
    return std::nullopt;
}

bool listed(Desktop& app, std::string const& id)
{
    return centre(app, id).has_value();
}

// A left click in the middle of the element, once it is listed.
bool click(Desktop& app, std::string const& id)
{
    std::optional<std::pair<int, int>> at;
    if (!until([&] { return (at = centre(app, id)).has_value(); }, 20s))
        return false;
    return xdo(app.pid,
        "xdotool mousemove --window \"$w\" " + std::to_string(at->first) + " " + std::to_string(at->second)
            + " sleep 0.1 click 1 sleep 0.2");
}

bool type(Desktop& app, std::string const& text)
{
    return xdo(app.pid, "xdotool type --delay 30 '" + text + "'");
}

struct CardsTest : ::testing::Test {
    std::optional<ui::testing::Xvfb> xvfb;
    std::optional<Desktop> app;

    void SetUp() override
    {
        UI_X11_REQUIRE(ui::testing::missing_programs({ "Xvfb", "python3", "xdotool" }));
        auto x = ui::testing::Xvfb::start(1400, 900);
        UI_X11_REQUIRE(x ? std::nullopt : std::optional<std::string>(x.error()));
        xvfb.emplace(std::move(*x));
        app.emplace(VELQUIN_DESKTOP);
        ASSERT_TRUE(until([&] { return app->engine_ready(); })) << app->log();
        ASSERT_EQ(base::json::write(app->action("new_session")), R"({"ok":true})") << app->log();
        ASSERT_TRUE(until([&] { return !app->text_at("/activeSessionId").empty(); })) << app->log();
    }

    // Sends a prompt once the turn before has ended.
    void prompt(std::string const& text)
    {
        auto idle = [&] {
            auto rows = app->at("/sessions");
            if (!rows.is_array())
                return false;
            for (auto const& r : rows.as_array())
                if (r.as_object().at("running").as_bool())
                    return false;
            return true;
        };
        ASSERT_TRUE(until(idle)) << app->log();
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
        ASSERT_TRUE(click(*app, c.button)) << base::json::write(app->elements());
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
    ASSERT_TRUE(type(*app, "  The docs "));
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
    ASSERT_TRUE(type(*app, "ignored"));
    ASSERT_TRUE(click(*app, "plan-approve"));
    EXPECT_TRUE(until([&] { return app->at("/pending/plan").is_null() && !listed(*app, "plan-approve"); }));
    reached(R"(Plan reply: {"reply":"once"})");

    // Keeping planning sends the feedback without its surrounding blanks.
    prompt("plan it again");
    ASSERT_TRUE(until([&] { return app->at("/pending/plan").is_object(); })) << app->log();
    ASSERT_TRUE(click(*app, "plan-feedback"));
    ASSERT_TRUE(type(*app, "  add a test  "));
    ASSERT_TRUE(click(*app, "plan-reject"));
    EXPECT_TRUE(until([&] { return app->at("/pending/plan").is_null() && !listed(*app, "plan-reject"); }));
    reached(R"(Plan reply: {"reply":"reject","message":"add a test"})");
}

}
