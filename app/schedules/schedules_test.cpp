// A schedule row's texts: its status line in local time, its title, and what counts as a cron line.

#include <app/schedules/schedules.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The zone is set to UTC and read in by tzset before any text is made, as the status lines show
// local time; it is unset again at the end.
TEST(ScheduleRows, StatusLineAndTitle)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(schedules::local_minute(0), "1970-01-01 00:00");
    // Seconds are dropped and the year is padded to four digits: this moment is 09:46:40 in the
    // year 5.
    EXPECT_EQ(schedules::local_minute(-62'000'000'000), "0005-04-19 09:46");
    schedule::Schedule cron { "a", "0 9 * * 1-5", "p", "/p", std::nullopt, "2026-12-16T09:00:00Z" };
    EXPECT_EQ(schedules::schedule_status(cron), "Next: 2026-12-16 09:00 \u00b7 repeats (0 9 * * 1-5)");
    schedule::Schedule ran { "b", "2026-12-10T17:30", "p", "/p", "2026-12-10T17:30:00Z", std::nullopt };
    EXPECT_EQ(schedules::schedule_status(ran), "Ran: 2026-12-10 17:30");
    schedule::Schedule never { "c", "*/5 * * * *", "p", "/p", std::nullopt, std::nullopt };
    EXPECT_EQ(schedules::schedule_status(never), "Not scheduled \u00b7 repeats (*/5 * * * *)");
    schedule::Schedule bad { "d", "every day", "p", "/p", std::nullopt, std::nullopt };
    EXPECT_EQ(schedules::schedule_status(bad), "Not scheduled");
    EXPECT_FALSE(schedules::is_cron_line("0 9 * *"));
    EXPECT_FALSE(schedules::is_cron_line("2026-12-10T17:30"));
    EXPECT_EQ(schedules::schedule_title("  Morning report  \nand more"), "Morning report");
    std::string sixty(60, 'a');
    EXPECT_EQ(schedules::schedule_title(sixty), sixty);
    // The cut counts characters, not bytes. Sixty fit as they are; the two-byte "é" is the 61st,
    // so 59 stay and the ellipsis takes the sixtieth place.
    EXPECT_EQ(schedules::schedule_title(sixty + "\u00e9"), std::string(59, 'a') + "\u2026");
    ::unsetenv("TZ");
    ::tzset();
}

}
