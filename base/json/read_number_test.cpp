/*
 * Checks the three lenient number readers side by side on the same parsed JSON text. Each row
 * gives one text and what every reader should make of it, so the rows show where the readers part
 * ways. A second test passes null pointers, the form in which an absent value arrives.
 */
#include <base/json/read_number.hpp>

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string_view>

namespace {

using base::json::Value;

constexpr auto most = std::numeric_limits<std::uint64_t>::max();

Value read(std::string_view text)
{
    auto v = base::json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    // A failed parse is recorded without stopping the test, and a null value stands in so that
    // `*v` is not reached without a value.
    return v ? *v : Value();
}

}

TEST(NumberReader, ReadsEachKindOfValue)
{
    struct Case {
        std::string_view text;
        std::optional<double> number;
        std::optional<std::uint64_t> whole; // unsigned_of
        std::optional<std::uint64_t> count; // count_of
    };
    // "2.0" and "1e2" are whole but parsed as doubles, so only count_of takes them. "1e300" is
    // past 64 bits and gives the largest count, while "-1e300" is negative and gives nothing.
    Case const cases[] = {
        { "0", 0.0, 0, 0 },
        { "42", 42.0, 42, 42 },
        { "-3", -3.0, std::nullopt, std::nullopt },
        { "2.0", 2.0, std::nullopt, 2 },
        { "1e2", 100.0, std::nullopt, 100 },
        { "-0.0", -0.0, std::nullopt, 0 },
        { "-2.0", -2.0, std::nullopt, std::nullopt },
        { "7.5", 7.5, std::nullopt, std::nullopt },
        { "0.001", 0.001, std::nullopt, std::nullopt },
        { "9223372036854775807", 9223372036854775807.0, 9223372036854775807u, 9223372036854775807u },
        { "18446744073709551615", 18446744073709551615.0, most, most },
        { "1e300", 1e300, std::nullopt, most },
        { "-1e300", -1e300, std::nullopt, std::nullopt },
        { "\"12\"", std::nullopt, std::nullopt, std::nullopt },
        { "null", std::nullopt, std::nullopt, std::nullopt },
        { "true", std::nullopt, std::nullopt, std::nullopt },
        { "[1]", std::nullopt, std::nullopt, std::nullopt },
        { "{\"n\":1}", std::nullopt, std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = read(c.text);
        // Compared with ==, so the "-0.0" row does not check the sign of zero.
        EXPECT_EQ(base::json::number_of(&v), c.number);
        EXPECT_EQ(base::json::unsigned_of(&v), c.whole);
        EXPECT_EQ(base::json::count_of(&v), c.count);
    }
}

TEST(NumberReader, AnAbsentValueIsNothing)
{
    EXPECT_EQ(base::json::number_of(nullptr), std::nullopt);
    EXPECT_EQ(base::json::unsigned_of(nullptr), std::nullopt);
    EXPECT_EQ(base::json::count_of(nullptr), std::nullopt);
}
