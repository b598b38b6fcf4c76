// Schedule times: the ISO forms, the cron fields and their messages, the day rule, the next run
// and its edge cases, the two calendars.

#include <app/schedules/file.hpp>
#include <app/schedules/list.hpp>
#include <app/schedules/test_clock.hpp>
#include <app/schedules/times.hpp>

#include <tests/support/env_guard.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <variant>

namespace {

using schedule::Seconds;
using schedule::Zone;
using schedules_testing::InZone;
using schedules_testing::utc;

std::string const hint = std::string(schedule::when_hint);

std::string iso(std::string_view text, Zone zone = Zone::utc())
{
    auto t = schedule::parse_iso(text, zone);
    return t ? schedule::format_utc(*t) : "error: " + t.error().text();
}

TEST(IsoTimes, TheFormsAndTheirRefusals)
{
    InZone berlin("Europe/Berlin");
    struct Case {
        std::string text;
        Zone zone;
        std::string read;
    };
    auto not_a_time = [](std::string t) { return "error: not a time: \"" + t + "\"; " + hint; };
    auto no_such = [](std::string t) { return "error: no such time: \"" + t + "\""; };
    Case const cases[] = {
        { "2026-12-04T09:00", Zone::utc(), "2026-12-04T09:00:00Z" },
        { "  2026-12-04T09:00  ", Zone::utc(), "2026-12-04T09:00:00Z" },
        { "2026-12-04 09:00", Zone::utc(), "2026-12-04T09:00:00Z" }, // a blank for the "T"
        { "2026-12-04t09:00", Zone::utc(), "2026-12-04T09:00:00Z" },
        { "2026-12-04T09:00:59", Zone::utc(), "2026-12-04T09:00:59Z" },
        { "2026-12-04T09:00:60", Zone::utc(), "2026-12-04T09:01:00Z" }, // a leap second, carried
        { "2026-12-04T09:00:30.250Z", Zone::utc(), "2026-12-04T09:00:30Z" }, // the fraction ignored
        { "2026-12-04T09:00:30,5Z", Zone::utc(), "2026-12-04T09:00:30Z" },
        { "2026-12-04T09:00z", Zone::local(), "2026-12-04T09:00:00Z" },
        { "2026-12-04T09:00+05:30", Zone::utc(), "2026-12-04T03:30:00Z" },
        { "2026-12-04T09:00+0530", Zone::utc(), "2026-12-04T03:30:00Z" },
        { "2026-12-04T09:00-08:00", Zone::local(), "2026-12-04T17:00:00Z" },
        { "2028-02-29T10:00", Zone::utc(), "2028-02-29T10:00:00Z" },
        { "2000-02-29T10:00", Zone::utc(), "2000-02-29T10:00:00Z" },
        // Local time: winter and summer offsets of the zone.
        { "2026-12-04T09:00", Zone::local(), "2026-12-04T08:00:00Z" },
        { "2026-07-04T09:00", Zone::local(), "2026-07-04T07:00:00Z" },
        // Refused.
        { "2026-12-04T9:00", Zone::utc(), not_a_time("2026-12-04T9:00") },
        { "2026-12-04", Zone::utc(), not_a_time("2026-12-04") },
        { "2026/12/04T09:00", Zone::utc(), not_a_time("2026/12/04T09:00") },
        { "2026-12-04T09:00+5:30", Zone::utc(), not_a_time("2026-12-04T09:00+5:30") },
        { "2026-12-04T09:00+24:00", Zone::utc(), not_a_time("2026-12-04T09:00+24:00") },
        { "2026-12-04T09:00+05:60", Zone::utc(), not_a_time("2026-12-04T09:00+05:60") },
        { "2026-12-04T09:00 UTC", Zone::utc(), not_a_time("2026-12-04T09:00 UTC") },
        { "2026-12-04T09:00:3", Zone::utc(), not_a_time("2026-12-04T09:00:3") },
        { "2026-12-04T09:0a", Zone::utc(), not_a_time("2026-12-04T09:0a") },
        { "tomorrow at nine", Zone::utc(), not_a_time("tomorrow at nine") },
        { "2026-02-29T10:00", Zone::utc(), no_such("2026-02-29T10:00") },
        { "1900-02-29T10:00", Zone::utc(), no_such("1900-02-29T10:00") },
        { "2026-12-04T24:00", Zone::utc(), no_such("2026-12-04T24:00") },
        { "2026-13-01T10:00", Zone::utc(), no_such("2026-13-01T10:00") },
        { "2026-04-31T10:00Z", Zone::utc(), no_such("2026-04-31T10:00Z") },
        { "2026-12-04T09:60", Zone::utc(), no_such("2026-12-04T09:60") },
        { "2026-12-04T09:00:61", Zone::utc(), no_such("2026-12-04T09:00:61") },
        // The hour the clocks skip in spring names no local moment; the hour they repeat does.
        { "2026-03-29T02:30", Zone::local(), no_such("2026-03-29T02:30") },
        { "2026-03-29T02:30Z", Zone::local(), "2026-03-29T02:30:00Z" },
        { "2026-03-29T03:00", Zone::local(), "2026-03-29T01:00:00Z" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(iso(c.text, c.zone), c.read) << c.text;
    auto repeated = schedule::parse_iso("2026-10-25T02:30", Zone::local());
    ASSERT_TRUE(repeated.has_value());
    EXPECT_TRUE(*repeated == utc(2026, 10, 25, 0, 30) || *repeated == utc(2026, 10, 25, 1, 30));
}

TEST(IsoTimes, WrittenInUtcWithFourDigitYears)
{
    EXPECT_EQ(schedule::format_utc(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(schedule::format_utc(-1), "1969-12-31T23:59:59Z");
    EXPECT_EQ(schedule::format_utc(utc(2026, 12, 16, 9)), "2026-12-16T09:00:00Z");
    EXPECT_EQ(schedule::format_utc(utc(5, 4, 19, 9, 46, 40)), "0005-04-19T09:46:40Z");
    EXPECT_EQ(schedule::format_utc(utc(12345, 1, 1)), "12345-01-01T00:00:00Z");
}

TEST(Calendars, TimestampsCarryOverAndPartsComeBack)
{
    EXPECT_EQ(utc(2026, 1, 32), utc(2026, 2, 1));
    EXPECT_EQ(utc(2026, 12, 31, 24), utc(2027, 1, 1));
    EXPECT_EQ(utc(2026, 13, 1), utc(2027, 1, 1));
    EXPECT_EQ(utc(2026, 0, 1), utc(2025, 12, 1));
    EXPECT_EQ(utc(2024, 2, 28, 23, 59, 60), utc(2024, 2, 29));
    EXPECT_EQ(utc(1969, 12, 31, 23, 59, 59), -1);
    // The UTC calendar against the C library's, over four centuries of days and at odd seconds.
    for (Seconds t = -12'219'292'800; t < 32'503'680'000; t += 86'400 * 7 + 3'607) {
        std::time_t tt = t;
        std::tm tm {};
        ASSERT_TRUE(gmtime_r(&tt, &tm));
        auto p = Zone::utc().parts(t);
        schedule::Parts want { tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
            tm.tm_sec, tm.tm_wday };
        ASSERT_EQ(p, want) << t;
        ASSERT_EQ(utc(p.year, p.month, p.day, p.hour, p.minute, p.second), t);
    }
    InZone ny("America/New_York");
    auto p = Zone::local().parts(utc(2026, 7, 4, 16));
    EXPECT_EQ(p, (schedule::Parts { 2026, 7, 4, 12, 0, 0, 6 }));
    EXPECT_EQ(Zone::local().timestamp(2026, 7, 4, 12, 0, 0), utc(2026, 7, 4, 16));
    EXPECT_EQ(Zone::local().timestamp(2026, 7, 4, 36, 0, 0), utc(2026, 7, 5, 16));
}

std::string field(std::string_view text, std::uint32_t lo, std::uint32_t hi, std::string_view name = "minute")
{
    auto bits = schedule::cron_field(text, lo, hi, name);
    if (!bits)
        return "error: " + bits.error().text();
    std::string out;
    for (std::uint32_t v = 0; v < 64; ++v)
        if (*bits >> v & 1)
            out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
}

TEST(CronFields, ListsRangesStepsAndTheirMessage)
{
    auto bad = [](std::string t, char const* name = "minute", char const* bounds = "0-59") {
        return "error: cron " + std::string(name) + " \"" + t + "\" is not valid (" + bounds
            + ", *, lists, ranges, */n)";
    };
    struct Case {
        std::string text;
        std::string bits;
    };
    Case const minutes[] = {
        { "*/15", "0,15,30,45" },
        { "5/20", "5,25,45" },
        { "10-20/5", "10,15,20" },
        { "1,2,59", "1,2,59" },
        { "+5", "5" },
        { "+1-+3", "1,2,3" },
        { "58-59/7", "58" },
        { "0/4294967295", "0" },
        { "1,,2", bad("1,,2") },
        { "1,", bad("1,") },
        { ",1", bad(",1") },
        { "", bad("") },
        { "*/0", bad("*/0") },
        { "5-1", bad("5-1") },
        { "60", bad("60") },
        { "-5", bad("-5") },
        { "1-", bad("1-") },
        { "++5", bad("++5") },
        { "4294967296", bad("4294967296") },
        { "*/4294967296", bad("*/4294967296") },
        { "1/2/3", bad("1/2/3") },
        { "**", bad("**") },
        { "5L", bad("5L") },
        { "?", bad("?") },
        { " 5", bad(" 5") },
    };
    for (auto const& c : minutes)
        EXPECT_EQ(field(c.text, 0, 59), c.bits) << c.text;
    EXPECT_EQ(field("0", 1, 31, "day of month"), bad("0", "day of month", "1-31"));
    EXPECT_EQ(field("*", 1, 12, "month"), "1,2,3,4,5,6,7,8,9,10,11,12");
    EXPECT_EQ(field("jan", 1, 12, "month"), bad("jan", "month", "1-12"));
    EXPECT_EQ(field("8", 0, 7, "weekday"), bad("8", "weekday", "0-7"));
}

TEST(WhenTexts, CronLinesOneOffTimesAndTheirMessages)
{
    auto when = [](std::string_view text) -> std::string {
        auto w = schedule::parse_when(text, Zone::utc());
        if (!w)
            return "error: " + w.error().text();
        if (auto const* once = std::get_if<schedule::Once>(&*w))
            return "once " + schedule::format_utc(once->at);
        auto const& c = std::get<schedule::Cron>(*w);
        return "cron " + std::to_string(c.weekdays) + (c.days_starred ? " days*" : "")
            + (c.weekdays_starred ? " weekdays*" : "");
    };
    EXPECT_EQ(when("  "), "error: a schedule needs a time; " + hint);
    EXPECT_EQ(when("\u3000\n"), "error: a schedule needs a time; " + hint);
    EXPECT_EQ(when(" 2026-12-04T09:00 "), "once 2026-12-04T09:00:00Z");
    // Weekday 7 is Sunday; 5-7 Friday to Sunday.
    EXPECT_EQ(when("0 9 * * 7"), "cron 1 days*");
    EXPECT_EQ(when("0 9 * * 5-7"), "cron 97 days*");
    EXPECT_EQ(when("0 9 * * *"), "cron 127 days* weekdays*");
    EXPECT_EQ(when("0 9 */2 * 1"), "cron 2 days*");
    EXPECT_EQ(when("0 9 1 * 1"), "cron 2");
    // Words at any run of white space, Unicode's included.
    EXPECT_EQ(when("0\t9  *\u00a0* 1-5"), "cron 62 days*");
    // The weekday is read first, so a line of five wrong words is told by it.
    EXPECT_EQ(when("x x x x x"), "error: cron weekday \"x\" is not valid (0-7, *, lists, ranges, */n)");
    EXPECT_EQ(when("60 9 * * 1"), "error: cron minute \"60\" is not valid (0-59, *, lists, ranges, */n)");
    EXPECT_EQ(when("0 24 32 13 1"), "error: cron hour \"24\" is not valid (0-23, *, lists, ranges, */n)");
    EXPECT_EQ(
        when("0 0 32 13 1"), "error: cron day of month \"32\" is not valid (1-31, *, lists, ranges, */n)");
    EXPECT_EQ(when("0 0 1 13 1"), "error: cron month \"13\" is not valid (1-12, *, lists, ranges, */n)");
    // Four or six words are a time, and not one.
    EXPECT_EQ(when("0 9 * *"), "error: not a time: \"0 9 * *\"; " + hint);
    EXPECT_EQ(when("0 9 * * 1 2026"), "error: not a time: \"0 9 * * 1 2026\"; " + hint);
}

std::string next(std::string_view line, Seconds after, Zone zone = Zone::utc())
{
    auto w = schedule::parse_when(line, zone);
    if (!w)
        return "error: " + w.error().text();
    auto n = std::get<schedule::Cron>(*w).next_after(after, zone);
    return n ? schedule::format_utc(*n) : "never";
}

TEST(NextRun, EdgeCasesOfTheSearch)
{
    Seconds friday_nine = utc(2026, 12, 18, 9); // a Friday
    struct Case {
        std::string line;
        Seconds after;
        std::string next;
    };
    Case const cases[] = {
        // Weekdays at nine: asked after Friday's run, Monday's.
        { "0 9 * * 1-5", friday_nine, "2026-12-21T09:00:00Z" },
        { "0 9 * * 1-5", friday_nine - 1, "2026-12-18T09:00:00Z" },
        // Never its own next run, even on a whole minute; seconds are dropped.
        { "* * * * *", friday_nine, "2026-12-18T09:01:00Z" },
        { "* * * * *", friday_nine + 59, "2026-12-18T09:01:00Z" },
        { "* * * * *", -1, "1970-01-01T00:00:00Z" },
        { "* * * * *", -61, "1969-12-31T23:59:00Z" },
        { "0 0 29 2 *", friday_nine, "2028-02-29T00:00:00Z" },
        { "0 0 31 2 *", friday_nine, "never" },
        { "0 0 31 4,6 *", 0, "never" },
        // Both day fields restricted: either; one begins with "*": both.
        { "0 9 1 * 1", friday_nine, "2026-12-21T09:00:00Z" },
        { "0 9 1 * 1", utc(2026, 12, 28, 10), "2027-01-01T09:00:00Z" },
        { "0 9 */2 * *", utc(2026, 12, 17, 10), "2026-12-19T09:00:00Z" },
        { "0 9 */2 * 1", friday_nine, "2026-12-21T09:00:00Z" }, // odd days that are Mondays
        { "0 9 */2 * 1", utc(2026, 12, 21, 10), "2027-01-11T09:00:00Z" },
        { "0 9 * * */2", friday_nine, "2026-12-19T09:00:00Z" },
        { "0 9 13 * 5", utc(2026, 11, 1), "2026-11-06T09:00:00Z" },
        { "0 12 * 2 0", friday_nine, "2027-02-07T12:00:00Z" },
        { "0 12 * 2 7", friday_nine, "2027-02-07T12:00:00Z" },
        { "59 23 31 12 *", friday_nine, "2026-12-31T23:59:00Z" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(next(c.line, c.after), c.next) << c.line << " after " << schedule::format_utc(c.after);
}

// A line that can never match is told from its fields, before a single candidate; one that runs
// rarely skips the months outside it whole. Counted in candidates, in local time as at start.
TEST(NextRun, ANeverLineCostsNoCandidateAndARareOneFew)
{
    Seconds after = utc(2026, 3, 1, 12);
    struct Case {
        std::string line;
        bool runs;
        int at_most; // candidates examined
    };
    Case const cases[] = {
        { "0 0 31 2 *", false, 0 },
        { "0 0 30 2 *", false, 0 },
        { "0 0 31 4,6,9,11 *", false, 0 },
        { "30 6 30,31 2 */2", false, 0 },
        { "0 0 30-31 2 *", false, 0 },
        { "0 0 31 2 1", true, 3 }, // either day field: a Monday in February
        { "0 0 29 2 *", true, 3 }, // the next leap day, two years on
        { "0 12 29 2 */7", true, 20 }, // a leap day that is a Sunday, years on
        { "0 0 */13 * 5", true, 3 }, // the 1st, 14th or 27th on a Friday
        { "59 23 31 12 *", true, 90 }, // the hours of the day and the minutes of its hour one by one
        { "0 0 31 1-12/2 *", true, 3 },
    };
    for (auto zone : { Zone::utc(), Zone::local() }) {
        for (auto const& c : cases) {
            SCOPED_TRACE(c.line);
            auto w = schedule::parse_when(c.line, zone);
            ASSERT_TRUE(w.has_value()) << w.error().text();
            auto const& cron = std::get<schedule::Cron>(*w);
            EXPECT_EQ(cron.never_runs(), !c.runs);
            int examined = -1;
            auto found = cron.next_after(after, zone, &examined);
            EXPECT_EQ(found.has_value(), c.runs);
            EXPECT_GE(examined, 0);
            EXPECT_LE(examined, c.at_most);
        }
    }
    // 200 of them in a file, their next runs lost: read at start, and found to have none without a
    // candidate each.
    std::vector<schedule::Schedule> list;
    for (int i = 0; i < 200; ++i)
        list.push_back(
            { "sched-" + std::to_string(i), "0 0 31 2 *", "never", "/p", std::nullopt, std::nullopt });
    auto read = schedule::read_schedules(schedule::write_schedules(list));
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(*read, list);
    EXPECT_TRUE(schedule::find_lost_runs(*read, after, Zone::local()).empty());
}

TEST(NextRun, LocalTimeAcrossTheChangesOfOneZone)
{
    InZone berlin("Europe/Berlin");
    // Nine o'clock is 08:00 UTC in winter and 07:00 in summer.
    EXPECT_EQ(next("0 9 * * *", utc(2026, 3, 28, 12), Zone::local()), "2026-03-29T07:00:00Z");
    EXPECT_EQ(next("0 9 * * *", utc(2026, 10, 24, 12), Zone::local()), "2026-10-25T08:00:00Z");
    // The skipped half hour waits for the next day it exists.
    EXPECT_EQ(next("30 2 * * *", utc(2026, 3, 28, 12), Zone::local()), "2026-03-30T00:30:00Z");
    // Hourly runs go on through both changes, one an hour of real time.
    EXPECT_EQ(next("0 * * * *", utc(2026, 3, 29, 0, 30), Zone::local()), "2026-03-29T01:00:00Z");
    EXPECT_EQ(next("0 * * * *", utc(2026, 10, 25, 0, 30), Zone::local()), "2026-10-25T01:00:00Z");
    EXPECT_EQ(next("0 * * * *", utc(2026, 10, 25, 1, 0), Zone::local()), "2026-10-25T02:00:00Z");
    // A zone whose offset is not a whole number of minutes: runs on its own minutes.
    InZone monrovia("Africa/Monrovia");
    auto run = schedule::parse_when("0 12 * * *", Zone::local());
    ASSERT_TRUE(run.has_value());
    auto at = std::get<schedule::Cron>(*run).next_after(utc(1960, 6, 1), Zone::local());
    ASSERT_TRUE(at.has_value());
    auto p = Zone::local().parts(*at);
    EXPECT_EQ(p.hour, 12);
    EXPECT_EQ(p.minute, 0);
    EXPECT_EQ(p.second, 0);
}

}
