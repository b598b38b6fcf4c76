/*
 * Checks the whole-number rule, the Count readers and SortedMap against exact output. The first
 * two run tables of cases, with each row's text added to a failure's trace. Count is read both
 * from text and from a parsed value, since each way has its own reader.
 */
#include <api/json.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

namespace {

TEST(Whole, MakesWholeFloatsIntegers)
{
    struct Case {
        base::json::Value input;
        boost::json::kind kind;
        std::string text;
    };
    // The rows sit on both sides of the bound: 2^53 and its negative are converted, 2^54 stays a
    // double. Infinity also stays one and is written as null, and the string "3.0" is left alone.
    Case const cases[] = {
        { 3.0, boost::json::kind::uint64, "3" },
        { -0.0, boost::json::kind::uint64, "0" },
        { -7.0, boost::json::kind::int64, "-7" },
        { 9007199254740992.0, boost::json::kind::uint64, "9007199254740992" },
        { -9007199254740992.0, boost::json::kind::int64, "-9007199254740992" },
        { 18014398509481984.0, boost::json::kind::double_, "18014398509481984.0" },
        { 2.5, boost::json::kind::double_, "2.5" },
        { std::numeric_limits<double>::infinity(), boost::json::kind::double_, "null" },
        { std::int64_t(-4), boost::json::kind::int64, "-4" },
        { "3.0", boost::json::kind::string, "\"3.0\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // A copy, because whole works in place and the cases are const.
        base::json::Value v = c.input;
        qvx_api::json::whole(v);
        EXPECT_EQ(v.kind(), c.kind);
        EXPECT_EQ(base::json::write(v), c.text);
    }

    // Only the whole floats change: 0.5, null and true stay, and the keys keep their order at both
    // levels.
    auto nested = base::json::parse(R"({"z":[1.0,{"b":2.0,"a":0.5}],"a":null,"m":true})");
    ASSERT_TRUE(nested.has_value());
    qvx_api::json::whole(*nested);
    EXPECT_EQ(base::json::write(*nested), R"({"z":[1,{"b":2,"a":0.5}],"a":null,"m":true})");
}

TEST(Count, ReadsOnlyWholeUnsignedNumbers)
{
    // The two expected texts differ on errors alone: a read from text adds the line and column,
    // which a parsed value no longer has.
    struct Case {
        std::string input;
        std::string from_text;
        std::string from_value;
    };
    // The column is where reading stopped, after the token: 2 for -1, 3 for 2.5 and 4 for null.
    // The first two accepted values are the ends of the range, 0 and 2^64 - 1.
    Case const cases[] = {
        { "0", "0", "0" },
        { "18446744073709551615", "18446744073709551615", "18446744073709551615" },
        { "-1", "error: invalid value: integer `-1`, expected u64 at line 1 column 2",
            "error: invalid value: integer `-1`, expected u64" },
        { "2.5", "error: invalid type: floating point `2.5`, expected u64 at line 1 column 3",
            "error: invalid type: floating point `2.5`, expected u64" },
        { "2.0", "error: invalid type: floating point `2.0`, expected u64 at line 1 column 3",
            "error: invalid type: floating point `2.0`, expected u64" },
        { "null", "error: invalid type: null, expected u64 at line 1 column 4",
            "error: invalid type: null, expected u64" },
    };
    auto show = [](auto const& r) { return r ? std::to_string(r->value) : "error: " + r.error().text(); };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(show(base::json::read<qvx_api::Count>(c.input)), c.from_text);
        EXPECT_EQ(show(base::json::read<qvx_api::Count>(*base::json::parse(c.input))), c.from_value);
    }
}

TEST(SortedMap, KeepsKeysInByteOrder)
{
    using Map = qvx_api::SortedMap<qvx_api::Count>;
    // "B" is a lower byte than "a", so it comes first. The key b is read twice, as 1 and then 4,
    // and keeps 4.
    auto from_text = base::json::read<Map>(R"({"b":1,"a":2,"B":3,"b":4})");
    ASSERT_TRUE(from_text.has_value());
    EXPECT_EQ(base::json::to_text(*from_text), R"({"B":3,"a":2,"b":4})");
    // A list is refused before anything is consumed, hence column 0.
    EXPECT_EQ(base::json::read<Map>("[]").error().text(),
        "invalid type: sequence, expected a map at line 1 column 0");
}

}
