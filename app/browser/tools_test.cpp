// The agent's tool calls on a headless root (no GTK: no page is ever made): the busy deferral and
// its limit, and the calls waiting for a load answered when their tab goes or the window does.

#include <app/browser/testing.hpp>
#include <app/model/viewmodel.hpp>
#include <app/shell/testing.hpp>

#include <gtest/gtest.h>

namespace {

using base::json::Value;
using core_testing::RootFixture;

struct Tools : RootFixture {
    Tools() { webview::linux_::set_ready(true); }
    ~Tools() { webview::linux_::set_ready(false); }

    base::Receiver<browser::ToolResult> call(std::string name, char const* args)
    {
        auto [tx, rx] = base::channel<browser::ToolResult>();
        handle(Msg { Msg::BrowserTool {
            std::move(name), *base::json::parse(args), browser::ToolCall(std::move(tx)) } });
        return std::move(rx);
    }
};

std::string answer_of(base::Receiver<browser::ToolResult>& rx)
{
    auto got = rx.try_recv();
    if (!got)
        return rx.is_ended() ? "(ended)" : "(none yet)";
    return *got ? "text: " + (*got)->text : "error: " + got->error();
}

TEST(BrowserTools, TheBusyDeferralGivesUpAfterAHundredRounds)
{
    Tools f;
    // The active tab has an address and the pane has yet to make its page: busy.
    f.set([](Root& r) {
        auto& front = browser::Testing::front(r.tabs);
        front = browser::BrowserState {};
        front->navigate("https://a.test/");
    });
    auto waiting = f.call("find", R"({"query":"x","_made_wait":99})");
    EXPECT_EQ(answer_of(waiting), "(none yet)");
    auto given_up = f.call("find", R"({"query":"x","_made_wait":100})");
    EXPECT_EQ(answer_of(given_up), "error: no page is open in the built-in browser: navigate to one first");
    EXPECT_TRUE(given_up.is_ended());
    // find does not open the pane.
    EXPECT_NE(f.r().model().panes().right, model::Pane::browser);
}

TEST(BrowserTools, WaitingCallsAreAnsweredWhenTheirTabGoesOrTheWindowCloses)
{
    std::optional<base::Receiver<browser::ToolResult>> left;
    {
        Tools f;
        // A session not in front: a tab of its own behind the pane, waiting for a load that never
        // comes here.
        auto opened = f.call("tabs", R"({"action":"new","url":"https://b.test/","_session":"ses_b"})");
        EXPECT_EQ(answer_of(opened), "(none yet)");
        EXPECT_EQ(f.r().tabs.waiters(), 1u);
        auto listed = f.call("tabs", R"({"_session":"ses_b"})");
        auto rows = answer_of(listed);
        ASSERT_EQ(rows.rfind("text: ", 0), 0u) << rows;
        // The entry made the session a blank tab first; the new one is in front, on its address.
        auto line = rows.substr(rows.find('\n') + 1);
        ASSERT_NE(line.find(" (in front) b.test — https://b.test/"), std::string::npos) << rows;
        auto id = line.substr(0, line.find(' '));
        auto closed = f.call("tabs", (R"({"action":"close","_session":"ses_b","id":)" + id + "}").c_str());
        EXPECT_EQ(answer_of(closed).rfind("text: ", 0), 0u) << rows;
        EXPECT_EQ(answer_of(opened), "error: the tab was closed");
        EXPECT_TRUE(opened.is_ended());
        EXPECT_EQ(f.r().tabs.waiters(), 0u);

        left = f.call("navigate", R"({"url":"https://c.test/","_session":"ses_c"})");
        EXPECT_EQ(answer_of(*left), "(none yet)");
    }
    // The window went with the call still waiting: it is answered all the same, once.
    EXPECT_EQ(answer_of(*left), std::string("error: ") + browser::ToolCall::dropped);
    EXPECT_TRUE(left->is_ended());
}

TEST(BrowserTools, UnavailableWithoutWebViews)
{
    RootFixture f;
    auto [tx, rx] = base::channel<browser::ToolResult>();
    f.handle(Msg { Msg::BrowserTool { "tabs", Value(nullptr), browser::ToolCall(std::move(tx)) } });
    EXPECT_EQ(answer_of(rx), "error: the built-in browser is not available on this system");
    EXPECT_NE(f.r().model().panes().right, model::Pane::browser);
}

}
