#include <base/text.hpp>

#include <gtest/gtest.h>

namespace {

using namespace base::text;

TEST(Text, SequenceLengthsAndMaximalInvalidPrefixes)
{
    struct Case {
        std::string_view bytes;
        int length;
    };
    Case const cases[] {
        { "a", 1 },
        { "\xC3\xA9", 2 },
        { "\xE2\x82\xAC", 3 },
        { "\xF0\x9F\x98\x80", 4 },
        { "\xC0\xAF", -1 }, // overlong lead
        { "\xE0\x80\x80", -1 }, // overlong three-byte form
        { "\xED\xA0\x80", -1 }, // surrogate
        { "\xF4\x90\x80\x80", -1 }, // above U+10FFFF
        { "\xE2\x82", -2 }, // cut short at the end
        { "\xF0\x9F\x98"
          "a",
            -3 }, // cut short before another character
        { "\x80", -1 },
        { "\xFF", -1 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(sequence_at(c.bytes, 0), c.length) << quoted(c.bytes);
}

TEST(Text, RepairWritesOneReplacementPerInvalidPrefixAndRoundTripsCharacters)
{
    EXPECT_EQ(lossy_utf8("a\xE2\x82"
                         "b\xFF\xF0\x9F\x98\x80"),
        "a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD\xF0\x9F\x98\x80");
    EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
    EXPECT_TRUE(is_valid_utf8("\xE2\x82\xAC"));
    for (char32_t c : { U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF' }) {
        std::string s;
        append_utf8(s, c);
        int n = sequence_at(s, 0);
        ASSERT_EQ(n, static_cast<int>(s.size()));
        EXPECT_EQ(decode_at(s, 0, n), c);
    }
}

TEST(Text, TrimAndQuote)
{
    EXPECT_EQ(trim("\xE3\x80\x80 gone\xC2\xA0\t"), "gone");
    EXPECT_EQ(trim("\xFF "), "\xFF");
    EXPECT_EQ(first_chars("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
    EXPECT_EQ(quoted("a\"\\\n\x01"), R"("a\"\\\n\u{1}")");
}

}
