/*
 * Tests the part union as a whole: which parts it reads into typed records, which it keeps as raw
 * JSON, and whether both write back correctly. Single parts come first, then a mixed list, then a
 * long run of growing text updates read from both text and parsed values. The last test covers the
 * smaller head record, which can still be taken from a part the union could not type.
 */
#include <sdk/types/part.hpp>
#include <tests/support/case_table.hpp>

#include <base/json/registry.hpp>

namespace {

namespace json = base::json;
using test_support::cases::Case;
using test_support::cases::run;
using test_support::cases::same;

// Forty characters long, which the error columns below depend on: with two braces around it, a
// missing "text" is reported at column 42.
std::string const ids = R"("id":"p","sessionID":"s","messageID":"m")";

}

TEST(PartUnion, KeepsEveryPartItCannotRead)
{
    // A part that reads is normalised: the tag moves to the front, null optionals and unknown keys
    // go, and a start of 1 becomes 1.0. With a repeated "type" the last one decides, so "text"
    // then "reasoning" reads as reasoning. Tags match by exact case. One bad or missing required
    // field, such as a reasoning part without "time", keeps the whole part raw, and even a bare 12
    // or null is accepted. Numbers inside raw parts survive too, including 18446744073709551615,
    // which does not fit a signed 64-bit integer.
    run({
        // Known content parts: tag first, keys in table order, unknown keys gone.
        same("Part", R"({"type":"text",)" + ids + R"(,"text":"hi"})"),
        same("Part",
            R"({"type":"text",)" + ids
                + R"(,"text":"hi","synthetic":true,"ignored":false,"time":{"start":1.0,"end":2.0},"metadata":{"z":{"n":1},"a":[]}})"),
        { "Part",
            R"({"text":"hi","x":{"y":[]},"time":{"start":1},"synthetic":null,)" + ids + R"(,"type":"text"})",
            R"({"type":"text",)" + ids + R"(,"text":"hi","time":{"start":1.0}})" },
        { "Part", R"({"type":"text","type":"reasoning",)" + ids + R"(,"text":"hmm","time":{"start":1}})",
            R"({"type":"reasoning",)" + ids + R"(,"text":"hmm","time":{"start":1.0}})" },
        same("Part",
            R"({"type":"reasoning",)" + ids
                + R"(,"text":"hmm","metadata":{"b":1,"a":2},"time":{"start":1.0,"end":2.0}})"),
        same("Part", R"({"type":"agent",)" + ids + R"(,"name":"build"})"),
        same("Part",
            R"({"type":"agent",)" + ids
                + R"(,"name":"build","source":{"value":"@build","start":0,"end":6}})"),
        { "Part", R"({"type":"agent",)" + ids + R"(,"name":"build","source":null})",
            R"({"type":"agent",)" + ids + R"(,"name":"build"})" },
        same("Part", R"({"type":"file",)" + ids + R"(,"mime":"text/plain","url":"file:///a","source":42})"),
        // Unknown parts: written back exactly as read.
        same("Part", R"({"type":"text",)" + ids + "}"),
        same("Part", R"({"type":"Text",)" + ids + R"(,"text":"hi"})"),
        same("Part", R"({"type":"TEXT",)" + ids + R"(,"text":"hi"})"),
        same("Part", R"({"type":"text",)" + ids + R"(,"text":"hi","synthetic":"yes"})"),
        same("Part", R"({"type":"reasoning",)" + ids + R"(,"text":"hmm"})"),
        same("Part", R"({"type":"reasoning",)" + ids + R"(,"text":"hmm","time":null})"),
        same("Part",
            R"({"type":"agent",)" + ids + R"(,"name":"build","source":{"value":"@build","start":0}})"),
        same("Part", R"({"type":"hologram",)" + ids + R"(,"depth":1.5,"n":18446744073709551615})"),
        same("Part", R"({"type":null})"),
        same("Part", R"("text")"),
        same("Part", "12"),
        same("Part", "null"),
        same("Part", R"([{"type":"text"}])"),
        // Only broken JSON fails.
        { "Part", R"({"type":"text",)", "error: EOF while parsing a value at line 1 column 15" },
        // Read alone, the records tell why.
        { "TextPart", "{" + ids + "}", "error: missing field `text` at line 1 column 42" },
        { "ReasoningPart", "{" + ids + R"(,"text":"t","time":null})",
            "error: invalid type: null, expected struct TextPartTime at line 1 column 64" },
        { "AgentPart", "{" + ids + R"(,"name":"a","source":"@a"})",
            "error: invalid type: string \"@a\", expected struct AgentPartSource at line 1 column 66" },
    });
}

TEST(PartUnion, ListKeepsItsOrderAroundAnUnknownPart)
{
    // Every element is already in written form, so the whole list can be compared as text at the
    // end. The unknown "future" part sits in the middle, at index 2, to show that the typed parts
    // after it are still read.
    std::string const list = "[" + std::string(R"({"type":"text",)") + ids + R"(,"text":"a"},)"
        + R"({"type":"step-start",)" + ids + "}," + R"({"type":"future",)" + ids + "},"
        + R"({"type":"snapshot",)" + ids + R"(,"snapshot":"s1"},)" + R"({"type":"text",)" + ids
        + R"(,"text":"b"}])";
    auto parts = json::read<std::vector<velquin::types::Part>>(list);
    ASSERT_TRUE(parts.has_value());
    ASSERT_EQ(parts->size(), 5u);
    EXPECT_TRUE(std::holds_alternative<json::Unknown>((*parts)[2]));
    EXPECT_EQ(std::get<velquin::types::TextPart>((*parts)[4]).text, "b");
    // Catches a reordered or dropped element as well as any change to the unknown one.
    EXPECT_EQ(json::to_text(*parts), list);
}

// A streamed reply arrives as one part update after another, each with the text so
// far; every one must come back out as it went in.
TEST(PartUnion, StreamedTextUpdatesWriteBackByteForByte)
{
    std::string text;
    std::string escaped;
    for (int i = 0; i < 1000; ++i) {
        // Seven is tested first, so 0, 7 and 77 give a newline, 11 gives the text with quotes, a
        // backslash and a non-ASCII letter, and 1 gives "word1 ". Together they exercise the
        // escapes as the text grows.
        std::string delta = i % 7 == 0 ? "\n"
            : i % 11 == 0              ? " \"q\" \\ é "
                                       : "word" + std::to_string(i) + " ";
        text += delta;
        // The string outlives each pass, so it is emptied to hold the quoted form of the current
        // text alone.
        escaped.clear();
        json::write_string_to(escaped, text);
        // The keys follow the written order and the start time carries ".0", as a double is
        // written, while "seq" stays a plain integer because metadata keeps number forms. Without
        // this the byte comparison would fail on form alone.
        std::string update = R"({"type":"text","id":"prt_1","sessionID":"ses_1","messageID":"msg_1","text":)"
            + escaped + R"(,"time":{"start":1700000000000.0},"metadata":{"seq":)" + std::to_string(i) + "}}";
        auto from_text = json::read<velquin::types::Part>(update);
        ASSERT_TRUE(from_text.has_value()) << i;
        ASSERT_EQ(std::get<velquin::types::TextPart>(*from_text).text, text);
        ASSERT_EQ(json::to_text(*from_text), update) << i;
        // The same update now goes through a parsed value first, since reading from text and
        // reading from a value must give the same result.
        auto parsed = json::parse(update);
        ASSERT_TRUE(parsed.has_value());
        auto from_value = json::read<velquin::types::Part>(*parsed);
        ASSERT_TRUE(from_value.has_value());
        ASSERT_EQ(json::to_text(*from_value), update) << i;
    }
}

// A part the union refuses still has its head read: the text that comes as a delta alone, a kind
// it does not know; the head of any part reads, but for keys of another kind than the head's.
TEST(PartHead, IsReadOfAPartTheUnionRefuses)
{
    // Null counts as absent here, so a null "sessionID" and "text" leave an empty head. Only the
    // start of "time" is kept: an object holding just "end" comes back as {}.
    run({
        { "PartHead", R"({"type":"text",)" + ids + R"(,"time":{"start":1}})",
            "{" + ids + R"(,"time":{"start":1.0}})" },
        { "PartHead", R"({"type":"hologram",)" + ids + R"(,"text":"hi","time":{"end":2},"depth":1})",
            "{" + ids + R"(,"text":"hi","time":{}})" },
        { "PartHead", R"({"type":"text","sessionID":null,"text":null})", "{}" },
        { "PartHead", R"({"id":5})",
            "error: invalid type: integer `5`, expected a string at line 1 column 7" },
        { "PartHead", R"({"text":["a"]})",
            "error: invalid type: sequence, expected a string at line 1 column 8" },
    });
    // A text part without "text" still reads successfully, but as Unknown, so success alone does
    // not mean a typed part.
    auto refused = json::read<velquin::types::Part>(R"({"type":"text",)" + ids + "}");
    ASSERT_TRUE(refused);
    auto const* unknown = std::get_if<json::Unknown>(&*refused);
    ASSERT_TRUE(unknown);
    auto head = velquin::types::head_of(*unknown);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->id, "p");
    EXPECT_EQ(head->session_id, "s");
    EXPECT_EQ(head->message_id, "m");
    EXPECT_FALSE(head->text);
    // An id of the wrong kind yields no head at all, not one with that field left empty.
    EXPECT_FALSE(velquin::types::head_of(json::Unknown { json::parse(R"({"messageID":1})").value() }));
}
