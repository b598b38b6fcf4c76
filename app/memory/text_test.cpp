/*
 * Pins the memory text rules with tables of inputs and exact results, from the day count through
 * time reading to headings and labels. Where a number is hard to check by eye, the expected value
 * comes from a second call that spells the same moment in the usual way. The cases are independent
 * and share no state.
 */
#include <app/memory/text.hpp>

#include <gtest/gtest.h>

namespace {

using memory::iso_ms;

}

TEST(MemoryText, DaysFromCivil)
{
    struct Case {
        std::int64_t y, m, d, days;
    };
    // 2000-03-01 is the first day of a 400-year era, and 1969-12-31 checks that days before 1970
    // come out negative.
    constexpr Case cases[] = {
        { 1970, 1, 1, 0 },
        { 2000, 3, 1, 11017 },
        { 2024, 5, 17, 19860 },
        { 1969, 12, 31, -1 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(memory::days_from_civil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
}

TEST(MemoryText, IsoTimesRead)
{
    struct Case {
        std::string_view text;
        std::optional<double> ms;
    };
    // At +02:00 the same clock time is 7200000 ms earlier than with Z, plus 500 for the half
    // second; at -0800 it is 28800000 ms later. In the last case a two-byte character sits where
    // the first separator belongs and reaches into the month's slice.
    Case const cases[] = {
        { "1970-01-01", 0.0 },
        { "2024-05-17T10:30:00Z", 1715941800000.0 },
        { "2024-05-17T10:30:00.5+02:00", 1715934600500.0 },
        { "2024-05-17T10:30:00-0800", 1715970600000.0 },
        { "2024-05-17 10:30:00Z", 1715941800000.0 },
        { "2024-05-17T10:30:00z", 1715941800000.0 },
        { "2024-05-17T10:30:00", 1715941800000.0 },
        { "2024-05-17T10:30:00.Z", 1715941800000.0 },
        // A sign and two digits are whole hours, not hours and the same digits as minutes.
        { "2024-05-17T10:30:00+05", 1715941800000.0 - 5 * 3600000.0 },
        { "2024-05-17T10:30", std::nullopt },
        { "2024-05-17T10:30:00Q", std::nullopt },
        { "2024-05-17T10:30:00+5", std::nullopt },
        { "", std::nullopt },
        { "2024", std::nullopt },
        { "2024-05", std::nullopt },
        { "2024\xc3\xa9"
          "05-17",
            std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing the optionals checks at once whether a value is there and what it is.
        EXPECT_EQ(iso_ms(c.text), c.ms);
    }
}

TEST(MemoryText, FieldsAreNotRangeChecked)
{
    // Month 13 runs on into January of the next year, and month 0 back into December of the one
    // before.
    EXPECT_EQ(iso_ms("2024-13-01"), iso_ms("2025-01-01"));
    EXPECT_EQ(iso_ms("2024-00-10"), iso_ms("2023-12-10"));
    // A sign uses up one of the year's four bytes, so only three digits remain.
    EXPECT_EQ(iso_ms("+123-05-17"), memory::days_from_civil(123, 5, 17) * 86400000.0);
    EXPECT_EQ(iso_ms("-123-05-17"), memory::days_from_civil(-123, 5, 17) * 86400000.0);
    EXPECT_EQ(iso_ms("2024-+5-17"), iso_ms("2024-05-17"));
    // Hour 25 adds 25 * 3600 seconds to the day, which lands at 01:00 on the next one.
    EXPECT_EQ(iso_ms("2024-05-17T25:00:00Z"), iso_ms("2024-05-18T01:00:00Z"));
    auto nine = iso_ms("1970-01-01T00:00:00.123456789Z");
    ASSERT_TRUE(nine);
    // The fraction is added to the seconds and multiplied by 1000 in floating point, so a tiny
    // rounding difference is allowed.
    EXPECT_DOUBLE_EQ(*nine, 123.456789);
}

TEST(MemoryText, TimePrefixAndHeading)
{
    auto prefix = memory::split_time_prefix("[2024-05-17T10:30:00Z]   Prefers tabs");
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->time, "2024-05-17T10:30:00Z");
    EXPECT_EQ(prefix->rest, "Prefers tabs");
    EXPECT_FALSE(memory::split_time_prefix("[not a time] x"));
    EXPECT_FALSE(memory::split_time_prefix("no bracket"));

    struct Case {
        std::string_view text;
        std::string heading;
    };
    Case const cases[] = {
        { "[2024-05-17T10:30:00Z]   Prefers tabs", "Prefers tabs" },
        { "[not a time] x", "[not a time] x" },
        { "\n\n   \n  Second line  \nmore\nlines", "Second line" },
        { "   ", "" },
        { "first\r\nsecond", "first" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(memory::heading_of(c.text), c.heading);
    }
}

TEST(MemoryText, HeadingIsCutAfter160Characters)
{
    // Each "é" takes two bytes, so this is 160 characters in 320 bytes; a limit counted in bytes
    // would cut it.
    std::string exact;
    for (int i = 0; i < 160; ++i)
        exact += "é";
    EXPECT_EQ(memory::heading_of(exact), exact);
    auto longer = exact + "x";
    EXPECT_EQ(memory::heading_of(longer), exact + "…");
}

TEST(MemoryPanel, LabelsAndForgetTexts)
{
    // Exactly three days after the bracketed time below. An occurrence time of "soon" does not
    // read and also keeps the prefix from being used, so that label has no age.
    double now = *memory::iso_ms("2024-05-20T10:30:00Z");
    EXPECT_EQ(memory::hit_label("[2024-05-17T10:30:00Z] Uses tabs", std::nullopt, now), "Memory · 3d ago");
    EXPECT_EQ(memory::hit_label("[2024-05-17T10:30:00Z] Uses tabs", "soon", now), "Memory");
    EXPECT_EQ(memory::hit_label("plain", std::nullopt, now), "Memory");
    EXPECT_EQ(memory::removes_line(0), "Nothing matches it closely enough; nothing would be forgotten.");
    EXPECT_EQ(memory::removes_line(1), "Forgetting removes this memory:");
    EXPECT_EQ(memory::removes_line(11), "Forgetting removes these 11 memories:");
    EXPECT_EQ(memory::confirm_label(1), "Forget it");
    EXPECT_EQ(memory::confirm_label(11), "Forget 11");
}
