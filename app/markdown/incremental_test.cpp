#include <app/markdown/incremental.hpp>
#include <app/markdown/testing.hpp>

#include <base/text.hpp>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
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

// An update tells whether the text still begins with the one before, as a reader that keeps
// breaks found in the old text needs to know.
TEST(MarkdownIncremental, UpdateSaysWhetherTheTextGrewFromTheOneBefore)
{
    struct Case {
        std::string_view before, after;
        bool grew;
    };
    Case const cases[] = {
        { "A\n\nB", "A\n\nB", true },
        { "A\n\nB", "A\n\nB and more", true },
        { "", "A", true },
        { "A\n\nB", "A\n\nC", false },
        { "A\n\nB and more", "A\n\nB", false },
        { "A\n\nB", "X\n\nB and more", false },
    };
    for (auto const& c : cases) {
        Incremental inc;
        inc.update(c.before);
        EXPECT_EQ(inc.update(c.after), c.grew) << c.before << " -> " << c.after;
        EXPECT_EQ(inc.text(), c.after);
    }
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

// Fed one character at a time, each text gives at every step the blocks of a full parse, and ends
// stable at the offset given: a boundary only where the parser splits the text the same way.
TEST(MarkdownIncremental, BoundariesOnlyWhereTheParserSplitsTheSameWay)
{
    struct Case {
        std::string_view text;
        std::size_t offset;
    };
    Case const cases[] = {
        // A "<" that ends a chunk is not one that begins a line.
        { "a<\n\na\n", 4 },
        { "Vec<T>\n\nb\n\nc\n", 11 },
        // HTML blocks, some of which span blank lines, begin after up to three spaces.
        { " <!--\n\na\n", 0 },
        { " <pre\n\na\n", 0 },
        { "   <!--\n\na\n", 0 },
        { "a\n    <pre>\n\nb\n", 0 }, // the parser lets it interrupt the paragraph
        // The parser closes a fence only with a run as long as its own, indented by at most three
        // columns, and opens one only so indented.
        { "````\n```\n\na\n", 0 },
        { "~~~\n    ~~~\n\na\n", 0 },
        { "```\n    ```\n\na\n", 0 },
        { "    ~~~\n~~~\n\na\n", 0 },
        { "```\n   ```\n\na\n", 12 },
        { "\n````\n```\n\na\n", 1 },
        // Any line that begins with a fence's run is taken for one, however indented and whatever
        // its info string, as is a fence of a list item, which may not end with the item.
        { "\t```\n\na\n", 0 },
        { "    ~~~\n\na\n", 0 },
        { "a\n    ```\n\nb\n", 0 },
        { "``` a`b\n\nc\n", 0 },
        { "1. a\n\n   ```\n   b\n\nx\n\n```\nc\n\ny\n", 0 },
        { "1. a\n\n   ```\n   b\n   ```\n\nx\n\ny\n", 29 },
        { "- a\n\n  ```\n  b\n\nx\n\n```\nc\n\ny\n", 0 },
        { "1. a\n\n  ```\n\nb\n", 0 },
        // An empty item ends at the blank line after it: the fence that follows is the document's.
        { "-\n\n  ~~~\n\na\n\na\n", 0 },
        { "+\n\n  ```\n\na\n\na\n", 0 },
        { "3.\n\n   ```\n\ra\n\na\n", 0 },
        // A table takes a fence line for a row.
        { "| a |\n|---|\n```\nx\n\ny\n", 0 },
        // Only spaces and tabs make a line blank.
        { "\x0b\na\n", 0 },
        { "\f\na\n\nb\n", 5 },
        { "a\r\rb\n\nc\n", 6 },
        // A lone carriage return ends a line for the parser, but only a line feed starts one here.
        { "\ra\n", 0 },
        { "\r<!--\n\na\n", 0 },
        // A "<" that begins no HTML block: the boundaries stay.
        { "\na\n <", 1 },
        { " <\n\na\n", 4 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(base::text::quoted(c.text));
        Incremental inc;
        for (std::size_t end = 1; end <= c.text.size(); ++end) {
            auto prefix = c.text.substr(0, end);
            inc.update(prefix);
            ASSERT_EQ(dump(joined(inc)), dump(markdown::parse(prefix))) << "at " << end << " bytes";
        }
        EXPECT_EQ(inc.stable_offset(), c.offset);
    }
}

// Fed in two chunks, cut anywhere, each text gives the blocks of a full parse after both: a boundary
// that splits the text the same way now, but not once the next line comes, is never taken.
TEST(MarkdownIncremental, NoBoundaryThatOnlyHappensToSplitTheSameWay)
{
    std::string_view const texts[] = {
        // "```a`" is no fence, so the scan takes the third fence line for an opening where the parser
        // closes a fence there and opens another on the fourth: the same blocks, until its "!".
        "```a`\n```\n\n```\n```!",
        "``` a`b\n\n````\nx\n\n````\n  ````\n \tc\n",
        "    ```\n```\n\n```\n```\nx\n",
    };
    for (auto text : texts) {
        SCOPED_TRACE(base::text::quoted(text));
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            Incremental inc;
            for (auto end : { cut, text.size() }) {
                auto prefix = text.substr(0, end);
                inc.update(prefix);
                ASSERT_EQ(dump(joined(inc)), dump(markdown::parse(prefix))) << "cut at " << cut;
            }
        }
    }
}

// The parser reads a list item that begins with two blank lines by the offsets of the lines before
// it: each stretch parsed apart still gives those lines their offsets in the whole text.
TEST(MarkdownIncremental, ListsParseAsInTheWholeTextWhereverTheStableBlocksEnd)
{
    std::string_view const texts[] = {
        "\n\\\n* *em* \n\n\n\n  <pre>\r\na  **s",
        "*[](*) ]( \n\n\n\n\x0b"
        "1. \\ <!-- _u_~~ \n\n     > src/main.rs:3 *\\* [x](*) \n     >> <https://e.org>~~~ \n     >``` \n1. "
        "](~~Vec<T>\n     | a | b |\n     |---|---|\n     | [link](src/a.rs)  | 2 |\n\x0b"
        "1. * **strong** src/main.rs:3\n\n\n\n - Vec<T> _ *em* \n- src/main.rs:3\n\n    ```rust\n    ```\n\n "
        "   -",
    };
    for (auto text : texts) {
        SCOPED_TRACE(base::text::quoted(text));
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            Incremental inc;
            for (auto end : { cut, text.size() }) {
                auto prefix = text.substr(0, end);
                inc.update(prefix);
                ASSERT_EQ(dump(joined(inc)), dump(markdown::parse(prefix))) << "cut at " << cut;
            }
        }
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

// Random CommonMark from a grammar of the constructs whose boundaries are easy to get wrong, fed in
// random chunks: after every chunk the blocks equal a full parse of the text so far and the stable
// offset starts a line. The suite runs a short run from a fixed seed. A long run by hand, for as
// many seconds as QVX_FUZZ_SECONDS says, from the seed QVX_FUZZ_SEED (else the clock's):
//   QVX_FUZZ_SECONDS=600 build/tests/markdown_test --gtest_filter='*RandomDocuments*'
// It prints the seed, how many documents it fed, and the shortest failing texts.
namespace {

struct Grammar {
    std::mt19937_64 random;

    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
    template<typename T, std::size_t N> T const& pick(T const (&options)[N]) { return options[below(N)]; }

    std::string inline_text()
    {
        static constexpr std::string_view pieces[]
            = { "word", "a b", "*em*", "**strong**", "_u_", "`code`", "[link](src/a.rs)", "[x](*)", "*[](*)",
                  "<https://e.org>", "Vec<T>", "a<", "src/main.rs:3", "*", "_", "[", "](", "https://e.org/x.",
                  "~~", "\\*", "&amp;", "x|y", "<b>", "<!--", "-->", "```", "~~~", "a  ", "\\" };
        std::string out;
        for (std::size_t n = 1 + below(4); n > 0; --n)
            out += std::string(pick(pieces)) + (below(3) ? " " : "");
        return out;
    }

    std::string indent()
    {
        static constexpr std::string_view options[]
            = { "", "", "", " ", "  ", "   ", "    ", "\t", "\x0b", " \t", "\r" };
        return std::string(pick(options));
    }

    std::string fence()
    {
        static constexpr std::string_view opens[] = { "```", "~~~", "````", "```rust", "~~~~ x", "``` a`b" };
        static constexpr std::string_view closes[]
            = { "```", "~~~", "````", "    ```", "   ~~~", "```x", "", "  ````", "~~~~~", "\t```" };
        std::string out = indent() + std::string(pick(opens)) + "\n";
        for (std::size_t n = below(4); n > 0; --n)
            out += below(3) ? inline_text() + "\n" : "\n";
        if (below(4))
            out += std::string(pick(closes)) + "\n";
        return out;
    }

    std::string html()
    {
        static constexpr std::string_view starts[] = { "<div>", "<!--", "<pre>", "<script>", "<?php", "<!X",
            "<![CDATA[", "<b>x</b>", "<", "<a href=\"x\">", "</div>", "<style", "<textarea>" };
        static constexpr std::string_view ends[] = { "-->", "</pre>", "?>", ">", "]]>", "</script>", "" };
        std::string out = indent() + std::string(pick(starts)) + "\n";
        if (below(2))
            out += inline_text() + "\n";
        if (!below(3))
            out += "\n" + inline_text() + "\n";
        if (below(2))
            out += std::string(pick(ends)) + "\n";
        return out;
    }

    std::string list(int depth)
    {
        static constexpr std::string_view markers[]
            = { "- ", "* ", "+ ", "1. ", "2) ", "10. ", "-", "+", "3." };
        auto const& marker = pick(markers);
        std::string out;
        for (std::size_t n = 1 + below(3); n > 0; --n) {
            // A bare marker is an empty item, which the next block may or may not belong to.
            out += indent() + std::string(marker) + (marker.back() == ' ' ? inline_text() : "") + "\n";
            if (depth < 2 && !below(3)) {
                // A block of the item, indented by the marker's width or thereabouts.
                std::string pad(marker.size() + below(4) - (marker.size() > 1), ' ');
                std::string inner = (below(2) ? "\n" : "") + block(depth + 1);
                for (std::size_t at = 0; at < inner.size();) {
                    auto nl = inner.find('\n', at);
                    auto line = inner.substr(at, nl - at);
                    out += (line.empty() ? "" : pad) + line + "\n";
                    at = nl + 1;
                }
            }
        }
        return out;
    }

    std::string block(int depth)
    {
        switch (below(14)) {
        case 0:
            return std::string(1 + below(3), '#') + " " + inline_text() + "\n";
        case 1:
        case 2:
            return list(depth);
        case 3: {
            std::string out;
            for (std::size_t n = 1 + below(3); n > 0; --n)
                out += (below(4) ? std::string(1 + below(2), '>') + (below(2) ? " " : "") : "")
                    + inline_text() + "\n";
            return out;
        }
        case 4:
        case 5:
            return fence();
        case 6:
        case 7:
            return html();
        case 8:
            return "    " + inline_text() + "\n";
        case 9:
            return pick({ "---\n", "***\n", "- - -\n", "===\n", "a\n===\n", "a\n---\n" });
        case 10:
            return "| a | b |\n|---|---|\n| " + inline_text() + " | 2 |\n";
        case 11:
            return below(6) ? "\n" : "[x]: /u\n";
        default:
            return indent() + inline_text() + "\n" + (below(2) ? inline_text() + "\n" : "");
        }
    }

    std::string document()
    {
        std::string out;
        for (std::size_t n = 1 + below(8); n > 0; --n)
            out += block(0) + (below(3) ? "\n" : "");
        // Windows line ends throughout, or some line ends a lone carriage return or a pair.
        std::size_t ends = below(8);
        for (std::size_t at = 0; (at = out.find('\n', at)) != std::string::npos; ++at)
            if (ends == 0 || (ends == 1 && !below(4)))
                out.replace(at, 1, "\r\n"), ++at;
            else if (ends == 2 && !below(4))
                out[at] = '\r';
        if (below(3) && !out.empty())
            out.pop_back();
        return out;
    }
};

struct Fuzzed {
    std::size_t documents = 0, failed = 0, boundaries = 0;
    // Each failing text as far as it was fed when it failed, and what the two parses gave then.
    std::vector<std::pair<std::string, std::string>> failures;
};

// Feeds documents from the seed until `count` are fed or the deadline passes; stops at `most` failures.
Fuzzed fuzz(
    std::uint64_t seed, std::size_t count, std::chrono::steady_clock::time_point deadline, std::size_t most)
{
    Grammar g { std::mt19937_64(seed) };
    Fuzzed out;
    for (; out.documents < count && out.failed < most; ++out.documents) {
        if ((out.documents & 63) == 0 && std::chrono::steady_clock::now() >= deadline)
            break;
        auto text = g.document();
        Incremental inc;
        for (std::size_t end = 0; end < text.size();) {
            end = std::min(text.size(), end + 1 + g.below(g.below(4) ? 4 : 40));
            auto prefix = std::string_view(text).substr(0, end);
            inc.update(prefix);
            auto at = inc.stable_offset();
            auto full = markdown::parse(prefix);
            if (joined(inc) != full || (at != 0 && prefix[at - 1] != '\n')) {
                ++out.failed;
                out.failures.emplace_back(std::string(prefix),
                    base::text::quoted(prefix) + ", stable to " + std::to_string(at) + "\nincremental:\n"
                        + dump(joined(inc)) + "full:\n" + dump(full));
                break;
            }
        }
        out.boundaries += inc.stable_offset() > 0;
    }
    return out;
}

}

TEST(MarkdownIncremental, RandomDocumentsInRandomChunksMatchAFullParse)
{
    char const* seconds = std::getenv("QVX_FUZZ_SECONDS");
    char const* seed_text = std::getenv("QVX_FUZZ_SEED");
    bool long_run = seconds && *seconds;
    std::uint64_t seed = seed_text && *seed_text ? std::stoull(seed_text)
        : long_run ? std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count())
                   : 1236;
    auto deadline = std::chrono::steady_clock::now()
        + (long_run ? std::chrono::seconds(std::stoll(seconds)) : std::chrono::seconds(120));
    auto run = fuzz(seed, long_run ? SIZE_MAX : 1500, deadline, long_run ? 1000 : 3);
    std::printf("seed %llu: %zu documents, %zu failed\n", static_cast<unsigned long long>(seed),
        run.documents, run.failed);
    std::sort(run.failures.begin(), run.failures.end(),
        [](auto const& a, auto const& b) { return a.first.size() < b.first.size(); });
    for (std::size_t i = 0; i < run.failures.size() && i < 5; ++i)
        ADD_FAILURE() << run.failures[i].second;
    EXPECT_EQ(run.failed, 0u);
    // The grammar must reach the boundaries it is about, or the test proves nothing.
    if (!long_run) {
        EXPECT_GT(run.boundaries, 100u);
    }
}
