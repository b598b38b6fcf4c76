// The panes' pure rules: titles, background-task texts and the rail's readers.

#include <app/model/tasks.hpp>
#include <app/model/titles.hpp>
#include <app/panes/rail.hpp>

#include <tests/support/json.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using test_support::json;

}

// The date is cut only after the exact words "New session - " or "Child session - " and only in
// the full form with milliseconds and Z. The form is checked, not the calendar: month 13 is still
// cut. A missing fraction, a small first letter or a trailing blank leaves the title whole.
TEST(ShownTitle, DefaultTitlesAreShortened)
{
    struct Case {
        std::string_view title, shown;
    };
    constexpr Case cases[] = {
        { "", "Untitled" },
        { "New session - 2025-01-31T09:05:00.123Z", "New session" },
        { "Child session - 2025-01-31T09:05:00.123Z", "Child session" },
        { "New session - 2025-13-31T09:05:00.123Z", "New session" },
        { "New session - 2025-01-31T09:05:00Z", "New session - 2025-01-31T09:05:00Z" },
        { "new session - 2025-01-31T09:05:00.123Z", "new session - 2025-01-31T09:05:00.123Z" },
        { "New session - 2025-01-31T09:05:00.123Z ", "New session - 2025-01-31T09:05:00.123Z " },
        { "New session", "New session" },
        { "Fix the parser", "Fix the parser" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(shown_title(c.title), c.shown) << c.title;
}

// Seconds are cut, not rounded, so 59.9 gives "59s". The smaller unit has two digits, and hours
// never turn into days: 49 * 3600 + 600 seconds is "49h 10m". An end before the start counts as
// zero.
TEST(Tasks, ElapsedTexts)
{
    struct Case {
        double seconds;
        std::string text;
    };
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
        // The argument is the present time; passing 0 shows that a task with an end does not use
        // it.
        EXPECT_EQ(t.elapsed(0), c.text) << c.seconds;
    }
    tasks::Task running;
    running.started_ms = 1000;
    // Without an end the time runs to the argument: 43,000 less 1,000 ms is 42 s.
    EXPECT_EQ(running.elapsed(43'000), "42s");
}

// The suffix goes together with the blanks around it, but not when nothing would be left: that
// title stays as it is, leading blank included. "agent" in place of "subagent" is not the suffix.
TEST(Tasks, SubagentTitles)
{
    struct Case {
        std::string_view title, shown;
    };
    constexpr Case cases[] = {
        { "Read the docs (@explore subagent)  ", "Read the docs" },
        { " (@explore subagent)", " (@explore subagent)" },
        { "Read the docs (@explore agent)", "Read the docs (@explore agent)" },
        { "Plain title  ", "Plain title" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(tasks::subagent_title(c.title), c.shown) << c.title;
}

// A pid of 50,000,000,000 does not fit in 32 bits. The event is still accepted and its task
// listed, with the pid held at the largest 32-bit value instead of wrapping round.
TEST(Tasks, EventPidAboveTheRangeIsKeptClamped)
{
    std::vector<tasks::Task> shells;
    EXPECT_TRUE(tasks::apply_event(shells,
        json(
            R"({"type":"task.created","properties":{"id":"t1","command":"sleep 9","status":"running","pid":50000000000}})")));
    ASSERT_EQ(shells.size(), 1u);
    EXPECT_EQ(shells[0].pid, 4294967295u);
}

// Being disabled wins over a threshold. A token threshold of 0 counts as unset and lets the
// percentage decide, while 0 or 150 percent is out of range. Fractions of a token are cut, and a
// value of the wrong type, such as "9" in quotes, falls back to the default.
TEST(Rail, AutoCompactionSetting)
{
    struct Case {
        std::string_view config;
        rail::AutoCompact expected;
    };
    Case const cases[] = {
        { R"({"compaction":{"auto":{"enabled":false,"compactionThreshold":50000}}})", rail::Off {} },
        { R"({"compaction":{"auto":{"compactionThreshold":0,"compactionThresholdPct":85}}})",
            rail::AtPercent { 85 } },
        { R"({"compaction":{"auto":{"compactionThresholdPct":0}}})", rail::ServerDefault {} },
        { R"({"compaction":{"auto":{"compactionThresholdPct":150}}})", rail::ServerDefault {} },
        { R"({"compaction":{"auto":{"compactionThreshold":1234.9}}})", rail::AtTokens { 1234 } },
        { R"({"compaction":{"auto":{"enabled":true,"compactionThreshold":"9"}}})", rail::ServerDefault {} },
        { R"({"compaction":{"auto":3}})", rail::ServerDefault {} },
        { R"({})", rail::ServerDefault {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(rail::auto_compact_of(json(c.config)), c.expected) << c.config;
}

// Bad parts are dropped without losing the rest: the number among the rules is skipped and a count
// of -2 becomes 0. A reply without a status, even one that is no object, is "unknown".
TEST(Rail, MemoryOverview)
{
    struct Case {
        std::string_view reply;
        rail::MemoryInfo expected;
    };
    Case const cases[] = {
        { R"({"status":"builtin","memories":3})", rail::Builtin { {}, 3, 0 } },
        { R"({"status":"builtin","rules":["a",1,"b"],"records":-2})", rail::Builtin { { "a", "b" }, 0, 0 } },
        { R"({"message":"x"})", rail::Status { "unknown", "x" } },
        { R"({"status":"off","message":"m"})", rail::Status { "off", "m" } },
        { R"([1])", rail::Status { "unknown", "" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(rail::memory_of(json(c.reply)), c.expected) << c.reply;
}

TEST(Rail, InstructionFileAndPaths)
{
    test_support::TempDir dir;
    auto folder = dir.path().native();
    EXPECT_EQ(rail::instructions_in(folder), std::nullopt);
    std::filesystem::create_directory(dir.path() / "velquin.md");
    // Each stream is a temporary that closes at the end of its statement, so the files are on disk
    // before the next check.
    std::ofstream(dir.path() / "CONTEXT.md") << "c";
    std::ofstream(dir.path() / "AGENTS.md") << "a";
    // AGENTS.md wins although CONTEXT.md is there too and was written first.
    EXPECT_EQ(rail::instructions_in(folder), "AGENTS.md") << "a folder named velquin.md is skipped";

    EXPECT_TRUE(rail::same_path("/a/b", "/a/b/"));
    EXPECT_TRUE(rail::same_path("/a//b", "/a/b"));
    EXPECT_FALSE(rail::same_path("/a/b", "/a/c"));
    // A folder inside another is not the same path, so a shared beginning is not enough.
    EXPECT_FALSE(rail::same_path("/a/b", "/a/b/c"));
}
