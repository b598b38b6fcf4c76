// The schedule list: adding with its checks and ids, the due ones taken once each, and the titles.

#include <app/schedules/list.hpp>
#include <app/schedules/test_clock.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using schedule::Schedule;
using schedule::Seconds;
using schedule::Zone;
using schedules_testing::utc;

// Folds both outcomes into one text, the new id or "error: " and the message, so a case can
// compare either. The zone is UTC, which keeps the expected times independent of the machine's
// own.
std::string added(std::vector<Schedule>& list, std::string_view when, std::string_view prompt, Seconds now)
{
    auto id = schedule::add_schedule(list, when, prompt, "/home/jo/p", now, Zone::utc());
    return id ? *id : "error: " + id.error().text();
}

TEST(AddingSchedules, ChecksInOrderAndStoresTheTrimmedTexts)
{
    Seconds now = utc(2026, 12, 16, 12); // a Wednesday
    std::vector<Schedule> list;
    struct Case {
        std::string when, prompt, answer;
    };
    // The first row has neither time nor prompt and reports the prompt, so that check comes first.
    // The last two rows quote the time without the spaces around it: messages use the trimmed
    // text.
    Case const refused[] = {
        { "", "   ", "error: a schedule needs a prompt" },
        { "0 9 * * 1-5", " \n ", "error: a schedule needs a prompt" },
        { " ", "go", "error: a schedule needs a time; " + std::string(schedule::when_hint) },
        { "0 9 * * 8", "go", "error: cron weekday \"8\" is not valid (0-7, *, lists, ranges, */n)" },
        { "tomorrow", "go", "error: not a time: \"tomorrow\"; " + std::string(schedule::when_hint) },
        { "2026-02-30T10:00", "go", "error: no such time: \"2026-02-30T10:00\"" },
        { " 2026-12-16T11:58:59Z ", "go", "error: 2026-12-16T11:58:59Z has already passed" },
        { " 0 0 31 2 * ", "go", "error: the cron line \"0 0 31 2 *\" never runs" },
    };
    for (auto const& c : refused)
        EXPECT_EQ(added(list, c.when, c.prompt, now), c.answer) << c.when;
    EXPECT_TRUE(list.empty());

    // The id is the second in hexadecimal, 0x6b227d40 being 1797422400, then the list's length
    // before adding. Wednesday noon is past that day's 09:00, so the first run is Thursday's.
    EXPECT_EQ(added(list, "  0 9 * * 1-5 ", "  Run the tests \n", now), "sched-6b227d40-0");
    // Exactly 60 seconds past is still accepted, while 11:58:59 above, 61 seconds past, is
    // refused. The next run stays at that past moment.
    EXPECT_EQ(added(list, "2026-12-16T11:59:00Z", "a minute ago", now), "sched-6b227d40-1");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0],
        (Schedule { "sched-6b227d40-0", "0 9 * * 1-5", "Run the tests", "/home/jo/p", std::nullopt,
            "2026-12-17T09:00:00Z" }));
    EXPECT_EQ(list[1].next_run, "2026-12-16T11:59:00Z");
}

TEST(AddingSchedules, IdsInOneSecondCountPastThoseInUse)
{
    Seconds now = utc(2026, 12, 16, 12);
    std::vector<Schedule> list;
    // Made 100 seconds earlier, these two carry another second in their ids. The next one still
    // ends in 2, since the count begins at the list's length and not at zero.
    for (int i = 0; i < 2; ++i)
        ASSERT_NE(added(list, "*/5 * * * *", "p", now - 100).substr(0, 5), "error");
    EXPECT_EQ(added(list, "*/5 * * * *", "p", now), "sched-6b227d40-2");
    EXPECT_EQ(added(list, "*/5 * * * *", "p", now), "sched-6b227d40-3");
    // One deleted: the count starts at the new length and skips the id still there.
    list.erase(list.begin());
    EXPECT_EQ(added(list, "*/5 * * * *", "p", now), "sched-6b227d40-4");
    EXPECT_EQ(list.size(), 4u);
}

TEST(DueSchedules, TakenOnceEachWithTheirRunsMovedOn)
{
    Seconds now = utc(2026, 12, 16, 12);
    // Only a, b and e are due: e stands exactly at now, which counts, c is one second ahead, d has
    // no next run, and f has one that does not read and so counts as none.
    std::vector<Schedule> list = {
        { "a", "0 9 * * *", "daily", "/p", std::nullopt, "2026-12-10T09:00:00Z" }, // missed six times
        { "b", "2026-12-16T11:59:30Z", "once", "/p", std::nullopt, "2026-12-16T11:59:30Z" },
        { "c", "2026-12-16T12:00:01Z", "later", "/p", std::nullopt, "2026-12-16T12:00:01Z" },
        { "d", "2026-12-01T10:00Z", "ran", "/p", "2026-12-01T10:00:00Z", std::nullopt },
        { "e", "not a line any more", "odd", "/p", std::nullopt, "2026-12-16T12:00:00Z" },
        { "f", "0 0 31 2 *", "never", "/p", std::nullopt, "not a time" },
    };
    auto due = schedule::take_due_schedules(list, now, Zone::utc());
    ASSERT_EQ(due.size(), 3u);
    // The last run is the moment of taking, noon, and not the 09:00 it was meant for. The next is
    // worked out from noon too, so missed days are not made up.
    EXPECT_EQ(due[0],
        (Schedule { "a", "0 9 * * *", "daily", "/p", "2026-12-16T12:00:00Z", "2026-12-17T09:00:00Z" }));
    EXPECT_EQ(due[1],
        (Schedule { "b", "2026-12-16T11:59:30Z", "once", "/p", "2026-12-16T12:00:00Z", std::nullopt }));
    // Due by its stored next run alone; its when-text no longer reads, so no further run can be
    // worked out.
    EXPECT_EQ(due[2].id, "e");
    EXPECT_EQ(due[2].next_run, std::nullopt);
    EXPECT_EQ(list[0], due[0]);
    EXPECT_EQ(list[1], due[1]);
    EXPECT_EQ(list[2].last_run, std::nullopt);
    // Nothing is due twice; the later one at its time.
    EXPECT_TRUE(schedule::take_due_schedules(list, now, Zone::utc()).empty());
    auto later = schedule::take_due_schedules(list, now + 1, Zone::utc());
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].id, "c");
}

TEST(StoredTimes, ReadAndWrittenAsUtcTexts)
{
    EXPECT_EQ(schedule::iso_opt(std::optional<Seconds>()), std::nullopt);
    EXPECT_EQ(schedule::iso_opt(std::optional<Seconds>(0)), "1970-01-01T00:00:00Z");
    // Reading takes more forms than writing gives: a text without a zone is UTC, and an offset is
    // taken off, 10:00+01:00 becoming 09:00.
    EXPECT_EQ(schedule::iso_opt(std::optional<std::string>("2026-12-16T09:00:00Z")), utc(2026, 12, 16, 9));
    EXPECT_EQ(schedule::iso_opt(std::optional<std::string>("2026-12-16T09:00")), utc(2026, 12, 16, 9));
    EXPECT_EQ(schedule::iso_opt(std::optional<std::string>("2026-12-16T10:00+01:00")), utc(2026, 12, 16, 9));
    EXPECT_EQ(schedule::iso_opt(std::optional<std::string>("soon")), std::nullopt);
}

}

TEST(ScheduleTitle, TheFirstLineTrimmedAndCutAfterSixtyCharacters)
{
    std::string sixty(60, 'a');
    std::string accents;
    for (int i = 0; i < 61; ++i)
        accents += "\u00e9";
    struct Case {
        std::string prompt;
        std::string title;
    };
    // Sixty characters stay whole; 61 become 59 and the ellipsis, which is 60 again. Blank lines
    // before "second" are trimmed away before the first line is picked.
    Case const cases[] = {
        { "  Check the nightly build  \nthen mail the team", "Check the nightly build" },
        { "Run the tests\r\nand report", "Run the tests" },
        { sixty, sixty },
        { sixty + "b", std::string(59, 'a') + "\u2026" },
        { accents, std::string(accents, 0, 59 * 2) + "\u2026" }, // counted in characters, not bytes
        { "\n\nsecond", "second" },
        { " \n", "" },
        { "", "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(schedule::title_of(c.prompt), c.title) << c.prompt;
}
