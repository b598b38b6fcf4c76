/*
 * Pins down the exact text of the JSON and query writers with tables of cases, and checks on
 * random doubles that number text reads back unchanged. The tables favour the edges where a writer
 * changes form: signed zero, exponent limits, 2^53 and values that are not finite. Each case runs
 * under a trace of its expected text, so a failure names its row.
 */
#include <base/json/number.hpp>
#include <base/json/value.hpp>

#include <charconv>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

TEST(NumberWriter, WritesTheRecordNumberForm)
{
    struct Case {
        double value;
        std::string_view text;
    };
    // The pairs 1e20 and 1e21, and 0.000001 and 1e-7, sit on either side of the switch to the
    // exponent form. 2^64 shows that only the shortest digits are kept: 18446744073709552 followed
    // by three filling zeros, not the exact 18446744073709551616.
    Case const cases[] = {
        { 3, "3.0" },
        { -2500, "-2500.0" },
        { 0.1, "0.1" },
        { 0, "0.0" },
        { -0.0, "-0.0" },
        { 1.5e300, "1.5e+300" },
        { 1e-300, "1e-300" },
        { 1e21, "1e+21" },
        { 1e20, "100000000000000000000.0" },
        { 123456.789, "123456.789" },
        { 0.000001, "0.000001" },
        { 1e-7, "1e-7" },
        { 5e-324, "5e-324" },
        { 1.7976931348623157e308, "1.7976931348623157e+308" },
        { 18446744073709551616.0, "18446744073709552000.0" },
        { std::numeric_limits<double>::quiet_NaN(), "null" },
        { std::numeric_limits<double>::infinity(), "null" },
        { -std::numeric_limits<double>::infinity(), "null" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::json::format_double(c.value), c.text);
    }
}

TEST(NumberWriter, ShortestDigitsReadBackAsTheSameDouble)
{
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = random();
        double d;
        // Random bits rather than random values reach all exponents, subnormals included; patterns
        // for NaN and infinity are skipped below.
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d))
            continue;
        auto text = base::json::format_double(d);
        double back = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(r.ec, std::errc()) << text;
        // Comparing bytes also tells -0.0 from 0.0, which == would not.
        ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
        // Without a point or an exponent the text would read back as a JSON integer.
        ASSERT_TRUE(text.find_first_of(".e") != std::string::npos) << text;
    }
}

TEST(StringWriter, EscapesOnlyWhatJsonRequires)
{
    struct Case {
        std::string_view in, out;
    };
    // The explicit length 3 is needed because the text starts with a zero byte, where a plain C
    // string would end.
    Case const cases[] = {
        { "plain", "\"plain\"" },
        { "a\"b\\c", "\"a\\\"b\\\\c\"" },
        { "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"" },
        { std::string_view("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\"" },
        { "/ \x7f é 😀", "\"/ \x7f é 😀\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.out);
        std::string out;
        base::json::write_string_to(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

#include <base/json/query.hpp>

TEST(QueryWriter, OneNumberFormAndFormEncoding)
{
    struct Case {
        double value;
        std::string_view text;
    };
    Case const cases[] = {
        { 3, "3" },
        { -42, "-42" },
        { 2.5, "2.5" },
        { 9007199254740991.0, "9007199254740991" },
        { 9007199254740992.0, "9007199254740992.0" },
        { 1e300, "1e300" },
        { 1e-7, "1e-7" },
        { std::numeric_limits<double>::quiet_NaN(), "NaN" },
        { std::numeric_limits<double>::infinity(), "inf" },
        { -std::numeric_limits<double>::infinity(), "-inf" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::json::format_query_number(c.value), c.text);
    }
    auto query = base::json::parse(
        R"({"directory":"/home/a b","limit":10.0,"roots":true,"skip":null,"q":"a&b=c~é","n":[1,2]})");
    ASSERT_TRUE(query.has_value());
    // Covers a whole double losing ".0", a null left out, a list repeating its name, and "~" and
    // the two UTF-8 bytes of "é" being percent-encoded.
    EXPECT_EQ(base::json::write_query(*query),
        "directory=%2Fhome%2Fa+b&limit=10&roots=true&q=a%26b%3Dc%7E%C3%A9&n=1&n=2");
}
