/*
 * Checks which titles are shortened and which near misses come back unchanged.
 */
#include <app/model/titles.hpp>

#include <gtest/gtest.h>

#include <string_view>

TEST(ShownTitle, DefaultTitlesAreShortened)
{
    struct Case {
        std::string_view title, shown;
    };
    // Month 13 still passes, as digits are not checked as a date. A stamp without milliseconds has
    // 20 characters instead of 24, and a trailing space makes the title one too long, so both stay
    // whole.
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
