/*
 * Runs title_of() over a table of prompts and compares each title exactly, printing the prompt
 * when one differs.
 */
#include <app/model/schedule.hpp>

#include <gtest/gtest.h>

#include <string>

TEST(ScheduleTitle, TheFirstLineTrimmedAndCutAfterSixtyCharacters)
{
    std::string sixty(60, 'a');
    std::string accents;
    // Each é is two bytes in UTF-8, so 61 of them are 122 bytes; the title keeps 59 * 2 = 118 of
    // them before the ellipsis.
    for (int i = 0; i < 61; ++i)
        accents += "\u00e9";
    struct Case {
        std::string prompt;
        std::string title;
    };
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
