/*
 * Checks the JSON reader and writer against each other and against fixed texts. Random values from
 * a seeded generator go through text and back and are compared more strictly than == would. The
 * remaining tests fix number kinds, key order, error texts with their positions, the nesting
 * limit, escapes and the pretty layout.
 */
#include <base/json/value.hpp>

#include <gtest/gtest.h>
#include <random>

namespace json = base::json;

namespace {

// Equal in kind as well as value, objects in the same key order.
bool same(json::Value const& a, json::Value const& b)
{
    // Needed before ==, which holds a signed and an unsigned integer of the same number equal. It
    // also lets the cases below read both sides as one kind.
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case boost::json::kind::array: {
        auto const &x = a.get_array(), &y = b.get_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i]))
                return false;
        return true;
    }
    case boost::json::kind::object: {
        auto const &x = a.get_object(), &y = b.get_object();
        if (x.size() != y.size())
            return false;
        // Walking both in step makes order count: {"a":1,"b":2} differs from {"b":2,"a":1}. The
        // sizes are equal by now, so j needs no end check of its own.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->key() != j->key() || !same(i->value(), j->value()))
                return false;
        return true;
    }
    case boost::json::kind::double_: {
        double p = a.get_double(), q = b.get_double();
        // Comparing bytes tells -0.0 from 0.0, which == would not.
        return std::memcmp(&p, &q, sizeof p) == 0;
    }
    default:
        return a == b;
    }
}

struct Generator {
    // Every choice draws from this one engine, so the seed and the order of draws decide all the
    // values; an added draw changes everything after it.
    std::mt19937_64 random;

    std::string text()
    {
        // Characters that need an escape, both sides of the control range, and UTF-8 of one to
        // four bytes. Pieces are appended whole, so the text stays valid UTF-8.
        static constexpr std::string_view pieces[]
            = { "a", "Z", " ", "\"", "\\", "\n", "\x01", "\x1f", "é", "中", "😀", "/", "\x7f" };
        std::string s;
        for (int n = random() % 6; n > 0; --n)
            s += pieces[random() % std::size(pieces)];
        return s;
    }

    json::Value value(int depth)
    {
        // Below depth 4 only the six scalar cases remain, which ends the recursion and keeps the
        // nesting far under the parser's limit.
        switch (random() % (depth > 4 ? 6 : 8)) {
        case 0:
            return nullptr;
        case 1:
            return random() % 2 == 0;
        case 2:
            // The random shift spreads the sizes from 64 bits down to one; unshifted draws would
            // nearly all be huge.
            return static_cast<std::uint64_t>(random() >> (random() % 64));
        case 3:
            // Always negative, because a signed value of zero or more would read back as unsigned
            // and fail the kind check. Shifting by at least 1 makes the draw fit: 0 gives -1, and
            // the largest, 2^63 - 1, gives the lowest int64.
            return -static_cast<std::int64_t>(random() >> (1 + random() % 63)) - 1;
        case 4: {
            double d;
            // Any bit pattern may come up, subnormals included, but infinities and NaN are drawn
            // again since JSON has no form for them.
            do {
                std::uint64_t bits = random();
                std::memcpy(&d, &bits, sizeof d);
            } while (!std::isfinite(d));
            return d;
        }
        case 5:
            return boost::json::string(text());
        case 6: {
            json::Array a;
            for (int n = random() % 4; n > 0; --n)
                a.push_back(value(depth + 1));
            return a;
        }
        default: {
            json::Object o;
            // The countdown number ends the key, so keys within one object never collide even when
            // their random texts are equal.
            for (int n = random() % 4; n > 0; --n)
                o[text() + std::to_string(n)] = value(depth + 1);
            return o;
        }
        }
    }
};

}

TEST(JsonValue, RandomValuesSurviveTextAndBack)
{
    // A fixed seed gives the same values on every run, so a failure can be repeated.
    Generator g { std::mt19937_64(42) };
    for (int i = 0; i < 3000; ++i) {
        auto v = g.value(0);
        auto text = json::write(v);
        auto back = json::parse(text);
        ASSERT_TRUE(back.has_value()) << text << ": " << back.error().text();
        ASSERT_TRUE(same(v, *back)) << text << " -> " << json::write(*back);
        // The text must also be stable: writing what was read gives the same bytes.
        ASSERT_EQ(json::write(*back), text);
    }
}

TEST(JsonValue, KeepsNumberKindsAndKeyOrder)
{
    // The big number is 2^64 - 1, the last that fits u64; one more turns into a double and is
    // written with fewer exact digits. Minus zero has to be a double as well, since an integer
    // would lose the sign.
    auto v = json::parse(
        R"({"z":1,"a":-1,"m":1.0,"big":18446744073709551615,"huge":18446744073709551616,"neg0":-0,"e":1e3})");
    ASSERT_TRUE(v.has_value());
    auto const& o = v->get_object();
    EXPECT_TRUE(o.at("z").is_uint64());
    EXPECT_TRUE(o.at("a").is_int64());
    EXPECT_TRUE(o.at("m").is_double());
    EXPECT_TRUE(o.at("big").is_uint64());
    EXPECT_TRUE(o.at("huge").is_double());
    EXPECT_TRUE(o.at("e").is_double());
    EXPECT_EQ(json::write(*v),
        R"({"z":1,"a":-1,"m":1.0,"big":18446744073709551615,"huge":18446744073709552000.0,"neg0":-0.0,"e":1000.0})");
}

TEST(JsonValue, RepeatedKeyKeepsFirstPlaceAndLastValue)
{
    auto v = json::parse(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(json::write(*v), R"({"a":3,"b":2})");
}

TEST(JsonValue, SyntaxErrorsTellWhereTheReaderStood)
{
    struct Case {
        std::string_view text, error;
    };
    // Columns count from 1 within a line: in `[1 2]` the 2 is at column 4. Text that ends too soon
    // reports the last column read, so `[1,2` gives 4 and empty text gives 0. A line break starts
    // the count again, as the last case shows.
    Case const cases[] = {
        { "", "EOF while parsing a value at line 1 column 0" },
        { "   ", "EOF while parsing a value at line 1 column 3" },
        { "[1,2", "EOF while parsing a list at line 1 column 4" },
        { "{\"a\":1", "EOF while parsing an object at line 1 column 6" },
        { "\"abc", "EOF while parsing a string at line 1 column 4" },
        { "{\"a\" 1}", "expected `:` at line 1 column 6" },
        { "[1 2]", "expected `,` or `]` at line 1 column 4" },
        { "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8" },
        { "tru", "EOF while parsing a value at line 1 column 3" },
        { "nul!", "expected ident at line 1 column 4" },
        { "x", "expected value at line 1 column 1" },
        { "\"a\\qb\"", "invalid escape at line 1 column 4" },
        { "01", "invalid number at line 1 column 2" },
        { "-x", "invalid number at line 1 column 2" },
        { "1.x", "invalid number at line 1 column 3" },
        { "1e400", "number out of range at line 1 column 5" },
        { "\"\xff\"", "invalid unicode code point at line 1 column 2" },
        { "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3" },
        { "{1:2}", "key must be a string at line 1 column 2" },
        { "\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7" },
        { "\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8" },
        { "[1,]", "trailing comma at line 1 column 4" },
        { "{\"a\":1,}", "trailing comma at line 1 column 8" },
        { "{} x", "trailing characters at line 1 column 4" },
        { "[\n1,\n  x]", "expected value at line 3 column 3" },
    };
    for (auto const& c : cases) {
        // Adds the input to a failure message, as the checks below print only the error.
        SCOPED_TRACE(c.text);
        auto v = json::parse(c.text);
        ASSERT_FALSE(v.has_value());
        EXPECT_EQ(v.error().text(), c.error);
    }
}

TEST(JsonValue, NestingStopsAt128Levels)
{
    auto nest = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_TRUE(json::parse(nest(127)).has_value());
    // The 128th opening bracket is itself refused, hence column 128, before any closing one is
    // reached.
    auto deep = json::parse(nest(128));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonValue, DecodesEscapesAndSurrogatePairs)
{
    // A raw string, so the escapes reach the parser undecoded. The two surrogates must join into
    // one code point, and \/ becomes a plain slash.
    auto v = json::parse(R"("\u00e9\ud83d\ude00\n\/")");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(std::string_view(v->get_string()), "é😀\n/");
}

TEST(JsonValue, PrettyTextPutsEachMemberOnItsOwnLine)
{
    struct Case {
        std::string_view compact;
        std::string_view pretty;
    };
    // Brackets, commas and colons inside strings must not break lines. In the last case the two
    // backslashes form one escape, so the quote after them does end the string.
    Case const cases[] {
        { "{}", "{}" },
        { "[]", "[]" },
        { "3.0", "3.0" },
        { R"({"a":[],"b":{},"c":[1,{"d":null}]})",
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": null\n    }\n  ]\n}" },
        { R"(["x,y:{z}[","q\"]{,:",""])", "[\n  \"x,y:{z}[\",\n  \"q\\\"]{,:\",\n  \"\"\n]" },
        { R"({"e\\":"\\"})", "{\n  \"e\\\\\": \"\\\\\"\n}" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(json::pretty(c.compact), c.pretty) << c.compact;
    // What it writes reads back as the same value.
    auto v = json::parse(R"({"k":[1.5e+300,true,"\u00e9"],"o":{"p":[[]]}})");
    ASSERT_TRUE(v);
    auto again = json::parse(json::pretty(json::write(*v)));
    ASSERT_TRUE(again);
    // Comparing the compact forms leaves out the white space that the pretty text added.
    EXPECT_EQ(json::write(*again), json::write(*v));
}
