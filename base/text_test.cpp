/*
 * Checks the UTF-8 helpers against literal byte strings, so most cases can be read without knowing
 * the code. The sequence lengths come first, since repair, trimming and cutting rest on them; case
 * mapping, quoting and pattern filling follow.
 */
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
    // The bytes are quoted in the failure message so that control characters show as escapes.
    for (auto const& c : cases)
        EXPECT_EQ(sequence_at(c.bytes, 0), c.length) << quoted(c.bytes);
}

TEST(Text, RepairWritesOneReplacementPerInvalidPrefixAndRoundTripsCharacters)
{
    // The literals are split because a hex escape takes in every hex digit after it, and b is one.
    // The cut E2 82 gives one replacement, the lone FF another, and the four-byte character at the
    // end is kept.
    EXPECT_EQ(lossy_utf8("a\xE2\x82"
                         "b\xFF\xF0\x9F\x98\x80"),
        "a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD\xF0\x9F\x98\x80");
    EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
    EXPECT_TRUE(is_valid_utf8("\xE2\x82\xAC"));
    // Covers each encoded length from one to four bytes, and the highest code point.
    for (char32_t c : { U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF' }) {
        std::string s;
        append_utf8(s, c);
        int n = sequence_at(s, 0);
        ASSERT_EQ(n, static_cast<int>(s.size()));
        EXPECT_EQ(decode_at(s, 0, n), c);
    }
    // What has no UTF-8 form is written as U+FFFD, so the text stays valid.
    for (char32_t c : { char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000), char32_t(0x7FFFFFFF) }) {
        std::string s;
        append_utf8(s, c);
        EXPECT_EQ(s, "\xEF\xBF\xBD") << std::hex << std::uint32_t(c);
    }
}

TEST(Text, TrimAndQuote)
{
    // The front loses a three-byte and a one-byte space, the back a one-byte and a two-byte one,
    // so both directions cross multi-byte characters.
    EXPECT_EQ(trim("\xE3\x80\x80 gone\xC2\xA0\t"), "gone");
    // The broken byte stops the trim from the front, while the space after it still goes.
    EXPECT_EQ(trim("\xFF "), "\xFF");
    // Counts characters, not bytes: two characters here are three bytes.
    EXPECT_EQ(first_chars("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
    EXPECT_EQ(quoted("a\"\\\n\x01"), R"("a\"\\\n\u{1}")");
}

TEST(Text, CaseMappingIsFullUnicodeOrAsciiOnlyByName)
{
    // One character may become several, and invalid bytes read as U+FFFD.
    EXPECT_EQ(lower("\u00C9T\u00C9 \u0130"), "\u00E9t\u00E9 i\u0307");
    EXPECT_EQ(lower("A\xFF"), "a\xEF\xBF\xBD");
    // Only the first sharp s is mapped, and it grows to two letters; the later one stays.
    EXPECT_EQ(upper_first("\u00DFtra\u00DFe"), "SStra\u00DFe");
    EXPECT_EQ(upper_first("\xFF"
                          "a"),
        "\xEF\xBF\xBD"
        "a");
    EXPECT_EQ(upper_first(""), "");
    EXPECT_EQ(ascii_lower("Image/PNG \u00C9"), "image/png \u00C9");
    // The z after the accented letter is still mapped, while that letter's own bytes are kept.
    EXPECT_EQ(ascii_upper("pdf-\u00E9z"), "PDF-\u00E9Z");
}

TEST(Text, FillTakesTextsAndWholeNumbersInOrder)
{
    EXPECT_EQ(fill("Could not start a session: {}", std::string("no engine")),
        "Could not start a session: no engine");
    EXPECT_EQ(fill("{} of {} ({})", 3, std::size_t(12), "files"), "3 of 12 (files)");
    EXPECT_EQ(fill("{} and {}", "one"), "one and {}");
    EXPECT_EQ(fill("no hole", "dropped"), "no hole");
    // A "{}" inside a value is not filled again, because only the rest of the pattern is searched.
    EXPECT_EQ(fill("{}", std::string_view("{}")), "{}");
}

}
