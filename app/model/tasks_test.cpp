// The task records' texts: elapsed times and the rest the tasks pane shows of them.

#include <app/model/tasks.hpp>

#include <tests/support/event.hpp>
#include <tests/support/json.hpp>

#include <gtest/gtest.h>

namespace {

using test_support::event;
using test_support::json;

}

TEST(Tasks, ElapsedTexts)
{
    struct Case {
        double seconds;
        std::string text;
    };
    // Fractions are dropped, not rounded: 59.9 gives "59s". Hours never turn into days, so 177,000
    // seconds stay "49h 10m", and an end before the start counts as zero.
    Case const cases[] = {
        { 59.9, "59s" },
        { 60, "1m 00s" },
        { 3599, "59m 59s" },
        { 3600, "1h 00m" },
        { 49 * 3600 + 600, "49h 10m" },
        { -5, "0s" },
    };
    for (auto const& c : cases) {
        tasks::Task t;
        t.started_ms = 1000;
        t.ended_ms = 1000 + c.seconds * 1000;
        // Now is 0, earlier than the start, so the right text can only come from ended_ms.
        EXPECT_EQ(t.elapsed(0), c.text) << c.seconds;
    }
    tasks::Task running;
    running.started_ms = 1000;
    // Without an end, now is used: 43,000 less 1,000 is 42 seconds.
    EXPECT_EQ(running.elapsed(43'000), "42s");
}

TEST(Tasks, SubagentTitles)
{
    struct Case {
        std::string_view title, shown;
    };
    // The second title is nothing but the ending; cutting it would leave no title, so it stays
    // whole.
    constexpr Case cases[] = {
        { "Read the docs (@explore subagent)  ", "Read the docs" },
        { " (@explore subagent)", " (@explore subagent)" },
        { "Read the docs (@explore agent)", "Read the docs (@explore agent)" },
        { "Plain title  ", "Plain title" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(tasks::subagent_title(c.title), c.shown) << c.title;
}

TEST(Tasks, EventPidAboveTheRangeIsKeptClamped)
{
    std::vector<tasks::Task> shells;
    EXPECT_TRUE(tasks::apply_event(shells,
        event(
            R"({"type":"task.created","properties":{"id":"t1","sessionID":"s","messageID":"m","partID":"p",)"
            R"("command":"sleep 9","status":"running","pid":50000000000,"startTime":1}})")));
    // The pid is over 32 bits, yet the task is still added, with the largest value the field
    // holds.
    ASSERT_EQ(shells.size(), 1u);
    EXPECT_EQ(shells[0].pid, 4294967295u);
}
