#include <app/markdown/incremental.hpp>
#include <app/markdown/testing.hpp>

#include <base/text.hpp>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

using markdown::Blocks;
using markdown::Incremental;
using markdown::testing::dump;

namespace {

Blocks joined(Incremental const& inc)
{
    Blocks out = *inc.stable();
    out.insert(out.end(), inc.tail()->begin(), inc.tail()->end());
    return out;
}

std::string dump_of(std::shared_ptr<Blocks const> const& b)
{
    return dump(*b);
}

std::string paragraph(std::string_view text)
{
    return "paragraph\n  \"" + std::string(text) + "\"\n";
}

}

TEST(MarkdownIncremental, SameTextParsesNothing)
{
    Incremental inc;
    inc.update("A\n\nB\n");
    auto parses = inc.parses();
    auto tail = inc.tail();
    inc.update("A\n\nB\n");
    EXPECT_EQ(inc.parses(), parses);
    EXPECT_EQ(inc.tail(), tail);
}

TEST(MarkdownIncremental, StableOffsetFollowsCompleteBlockStarts)
{
    struct Case {
        std::string_view text;
        std::size_t offset;
        std::string stable, tail;
    };
    Case const cases[] = {
        { "A\n\nB\n", 3, paragraph("A"), paragraph("B") },
        { "A\n\nB", 0, "", paragraph("A") + paragraph("B") },
        { "A\r\n\r\nB\r\n", 5, paragraph("A"), paragraph("B") },
        // "b" continues the list's item; only "c" starts a block of its own.
        { "- a\n\nb\n\nc\n", 8, "list\n  item\n    paragraph\n      \"a\"\n" + paragraph("b"),
            paragraph("c") },
        { "> q\n\nx\n", 0, "", "quote\n  paragraph\n    \"q\"\n" + paragraph("x") },
        { "> q\n\nx\n\ny\n", 8, "quote\n  paragraph\n    \"q\"\n" + paragraph("x"), paragraph("y") },
        { "| a |\n\nx\n", 0, "", paragraph("| a |") + paragraph("x") },
        { "```\nA\n\nB\n```\n\nC\n", 14, "code \"\" \"A\\n\\nB\"\n", paragraph("C") },
        // Such texts are parsed whole.
        { "A\n\n[x]: /u\n\nB\n", 0, "", paragraph("A") + paragraph("B") },
        { "<b>\n\nB\n", 0, "", paragraph("<b>\\n") + paragraph("B") },
        { "A\n<b>\n\nB\n", 0, "", "paragraph\n  \"A <b>\"\n" + paragraph("B") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Incremental inc;
        inc.update(c.text);
        EXPECT_EQ(inc.stable_offset(), c.offset);
        EXPECT_EQ(dump_of(inc.stable()), c.stable);
        EXPECT_EQ(dump_of(inc.tail()), c.tail);
    }
}

TEST(MarkdownIncremental, GrowsTheStableListAndResetsOnAnEdit)
{
    Incremental inc;
    inc.update("A\n\nB");
    EXPECT_EQ(inc.stable_offset(), 0u);
    inc.update("A\n\nB\n\nC\n");
    EXPECT_EQ(inc.stable_offset(), 6u);
    EXPECT_EQ(dump_of(inc.stable()), paragraph("A") + paragraph("B"));
    EXPECT_EQ(dump_of(inc.tail()), paragraph("C"));

    // An edit before the stable offset starts again from nothing; a holder keeps the old list.
    auto held = inc.stable();
    inc.update("X\n\nB");
    EXPECT_EQ(inc.stable_offset(), 0u);
    EXPECT_TRUE(inc.stable()->empty());
    EXPECT_EQ(dump_of(inc.tail()), paragraph("X") + paragraph("B"));
    EXPECT_EQ(dump_of(held), paragraph("A") + paragraph("B"));
}

TEST(MarkdownIncremental, AnEarlierHolderKeepsItsSnapshot)
{
    Incremental inc;
    inc.update("A\n\nB\n");
    auto held = inc.stable();
    inc.update("A\n\nB\n\nC\n\nD\n");
    EXPECT_EQ(dump_of(held), paragraph("A"));
    EXPECT_EQ(dump_of(inc.stable()), paragraph("A") + paragraph("B") + paragraph("C"));
    // Once nobody else holds it, the list grows in place.
    held.reset();
    auto const* before = inc.stable().get();
    inc.update("A\n\nB\n\nC\n\nD\n\nE\n");
    EXPECT_EQ(inc.stable().get(), before);
}

// Every published CommonMark example, fed one character at a time, gives at every step the blocks of
// a full parse of the same prefix.
TEST(MarkdownIncremental, EveryCommonMarkPrefixMatchesAFullParse)
{
    std::ifstream in(QVX_COMMONMARK_SPEC);
    ASSERT_TRUE(in) << "the CommonMark examples are not at " QVX_COMMONMARK_SPEC ": run scripts/install-deps";
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto examples = boost::json::parse(buffer.str()).as_array();
    ASSERT_GT(examples.size(), 600u);
    auto started = std::chrono::steady_clock::now();
    std::size_t steps = 0, failed = 0;
    for (auto const& e : examples) {
        std::string text(e.at("markdown").as_string());
        // The document writes tabs as arrows, as its own test runner reads them.
        for (std::size_t i; (i = text.find("\u2192")) != std::string::npos;)
            text.replace(i, 3, "\t");
        Incremental inc;
        for (std::size_t end = 0; end <= text.size(); ++end) {
            if (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                continue;
            auto prefix = std::string_view(text).substr(0, end);
            inc.update(prefix);
            ++steps;
            auto full = markdown::parse(prefix);
            if (joined(inc) != full && ++failed <= 5)
                ADD_FAILURE() << "example " << e.at("number").as_int64() << " at " << end
                              << " bytes: " << base::text::quoted(prefix) << "\nincremental:\n"
                              << dump(joined(inc)) << "full:\n"
                              << dump(full);
        }
    }
    EXPECT_EQ(failed, 0u);
    auto ms
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
              .count();
    std::printf(
        "%zu examples, %zu prefixes in %lld ms\n", examples.size(), steps, static_cast<long long>(ms));
}
