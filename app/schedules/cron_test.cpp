// The next run of a cron line against python3-croniter: a table of lines from several start
// times, in UTC and in two zones, also across their daylight-saving changes. Each row names what
// it is held to: croniter itself (asked on the zone's wall clock, since croniter 1.3.5 gives a run
// that lies past a change of the clocks the offset of the wrong side); croniter with standard
// cron's day rule, where a day field begins with "*" without being "*" alone (croniter ORs the
// fields then, standard cron ANDs them); or, from starts next to a change of the clocks, a
// minute-by-minute scan of the zone's wall clock, which skips an hour in spring and repeats one in
// autumn (croniter runs "30 1 * * *" at 02:30 the day after the autumn change, and goes back in
// time for "*/20 * * * *").

#include <app/schedules/test_clock.hpp>
#include <app/schedules/times.hpp>

#include <tests/support/child.hpp>
#include <tests/support/env_guard.hpp>
#include <tests/support/temp_dir.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using schedule::Seconds;
using schedule::Zone;
using schedules_testing::InZone;
using schedules_testing::utc;

constexpr char const* python = "/usr/bin/python3"; // the interpreter python3-croniter installs into

enum class Held { croniter, day_rule, wall_clock };

struct Row {
    std::string line;
    Held held = Held::croniter;
    std::string as_croniter = {}; // the line croniter reads, where it refuses ours ("+5" is 5)
};

struct Query {
    std::string line;
    std::string zone;
    Seconds start;
    Held held;
};

char const* oracle(Held h)
{
    return h == Held::croniter ? "croniter" : h == Held::day_rule ? "croniter-and" : "scan";
}

// The answers of the script for every query, in order: a time, null (none), or "refused".
std::vector<base::json::Value> ask(std::vector<Query> const& queries, std::vector<std::string> const& lines)
{
    test_support::TempDir dir;
    std::string text;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        base::json::Object q;
        q["line"] = lines[i];
        q["zone"] = queries[i].zone;
        q["start"] = queries[i].start;
        q["oracle"] = oracle(queries[i].held);
        text += base::json::write(q) + "\n";
    }
    auto file = test_support::write_file(dir.path() / "queries", text);
    auto done = test_support::run_to_end(python, { CRONITER_SCRIPT, file.string() }, "");
    EXPECT_EQ(done.code, 0) << done.out;
    std::vector<base::json::Value> out;
    std::istringstream in(done.out);
    for (std::string line; std::getline(in, line);) {
        auto v = base::json::parse(line);
        EXPECT_TRUE(v.has_value()) << line;
        out.push_back(v ? *v : base::json::Value());
    }
    return out;
}

std::string shown(base::json::Value const& v)
{
    if (v.is_int64())
        return schedule::format_utc(v.as_int64());
    if (v.is_uint64())
        return schedule::format_utc(static_cast<Seconds>(v.as_uint64()));
    return base::json::write(v);
}

TEST(CronAgainstCroniter, EveryRowAgreesOrSaysWhy)
{
    if (!std::filesystem::exists(python)) {
        GTEST_FAIL() << "python3-croniter is missing: run scripts/install-deps";
    }
    Row const rows[] = {
        // Lists, ranges and steps.
        { "0 9 * * 1-5" },
        { "*/15 * * * *" },
        { "5/20 * * * *" },
        { "10-20/5 8-18/2 * * *" },
        { "0,30 9,17 * * 1,3,5" },
        { "15 14 1 * *" },
        { "0 0 1 */3 *" },
        { "0 22 * 1-3,10-12 6" },
        { "59 23 31 12 *" },
        { "0 0 29 2 *" },
        // Both day fields restricted: either day runs.
        { "0 9 1 * 1" },
        { "0 12 13 * 5" },
        // Sunday as 0 and as 7.
        { "0 12 * * 7" },
        { "0 12 * * 5-7" },
        { "0 0 * 2 0" },
        // "+n" reads as n; croniter knows only the bare number.
        { "+5 +9 * * +1-+5", Held::croniter, "5 9 * * 1-5" },
        // A day field that begins with "*" makes both count, as standard cron has it.
        { "0 0 */2 * 1", Held::day_rule },
        { "30 6 1-7 * */3", Held::day_rule },
        // croniter with day_or=False passes over 1 March after a 29 February: the scan instead.
        { "0 9 */10 * 1-5", Held::wall_clock },
    };
    // Across the changes of the clocks: the lines most exposed to them.
    Row const changes[] = {
        { "30 1 * * *", Held::wall_clock },
        { "30 2 * * *", Held::wall_clock },
        { "59 1 * * *", Held::wall_clock },
        { "15 3 * * *", Held::wall_clock },
        { "*/20 * * * *", Held::wall_clock },
        { "0 * * * *", Held::wall_clock },
        { "0 9 * * 1-5", Held::wall_clock },
    };
    std::vector<std::string> const zones = { "UTC", "America/New_York", "Europe/Berlin" };
    std::vector<Seconds> const starts = { utc(2026, 12, 16, 12, 34, 56), utc(2024, 2, 28, 23, 59),
        utc(2027, 6, 30, 23, 59, 30), utc(2026, 1, 1), utc(2025, 5, 18, 7, 0, 1) };
    // From a few hours before each change until after it, at odd minutes and on whole ones.
    std::vector<std::pair<std::string, Seconds>> change_starts;
    for (auto [zone, moment] : { std::pair<std::string, Seconds> { "America/New_York", utc(2026, 3, 8, 7) },
             { "America/New_York", utc(2026, 11, 1, 6) }, { "Europe/Berlin", utc(2026, 3, 29, 1) },
             { "Europe/Berlin", utc(2026, 10, 25, 1) } })
        for (Seconds d = -3 * 3600; d <= 2 * 3600; d += 1740)
            change_starts.emplace_back(zone, moment + d);

    std::vector<Query> queries;
    std::vector<std::string> croniter_lines;
    for (auto const& row : rows)
        for (auto const& zone : zones)
            for (auto start : starts) {
                queries.push_back({ row.line, zone, start, row.held });
                croniter_lines.push_back(row.as_croniter.empty() ? row.line : row.as_croniter);
            }
    for (auto const& row : changes)
        for (auto const& [zone, start] : change_starts) {
            queries.push_back({ row.line, zone, start, row.held });
            croniter_lines.push_back(row.line);
        }
    auto answers = ask(queries, croniter_lines);
    ASSERT_EQ(answers.size(), queries.size());

    for (std::size_t i = 0; i < queries.size(); ++i) {
        auto const& q = queries[i];
        InZone in(q.zone);
        auto when = schedule::parse_when(q.line, Zone::local());
        ASSERT_TRUE(when.has_value()) << q.line << ": " << when.error().text();
        auto ours = std::get<schedule::Cron>(*when).next_after(q.start, Zone::local());
        base::json::Value mine = ours ? base::json::Value(*ours) : base::json::Value();
        EXPECT_EQ(shown(mine), shown(answers[i]))
            << q.line << " in " << q.zone << " after " << schedule::format_utc(q.start) << " (held to "
            << oracle(q.held) << ")";
    }
}

// Where croniter reads what we refuse: month and weekday names are not part of our lines.
TEST(CronAgainstCroniter, NamesAreRefusedHereThoughCroniterReadsThem)
{
    Row const rows[] = { { "0 9 * jan *" }, { "0 9 * * mon-fri" } };
    std::vector<Query> queries;
    std::vector<std::string> lines;
    for (auto const& r : rows) {
        queries.push_back({ r.line, "UTC", utc(2026, 12, 16), Held::croniter });
        lines.push_back(r.line);
    }
    auto answers = ask(queries, lines);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].is_number() && answers[1].is_number()) << shown(answers[0]) << shown(answers[1]);
    EXPECT_EQ(schedule::parse_when(rows[0].line, Zone::utc()).error().text(),
        "cron month \"jan\" is not valid (1-12, *, lists, ranges, */n)");
    EXPECT_EQ(schedule::parse_when(rows[1].line, Zone::utc()).error().text(),
        "cron weekday \"mon-fri\" is not valid (0-7, *, lists, ranges, */n)");
}

}
