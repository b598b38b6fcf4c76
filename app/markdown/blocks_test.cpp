#include <app/markdown/blocks.hpp>
#include <app/markdown/builder.hpp>
#include <app/markdown/testing.hpp>

#include <gtest/gtest.h>

using markdown::Target;

namespace {

std::string file(Target const& t)
{
    auto const* f = std::get_if<Target::File>(&t.value);
    return f ? f->path + ":" + std::to_string(f->line) : "url " + std::get<Target::Url>(t.value).url;
}

// How deep quotes and lists nest (a list and its items one level), and the leaves of the last of the
// deepest containers, walked without a call per level.
std::pair<std::size_t, std::string> deepest(markdown::Blocks const& top)
{
    std::vector<std::pair<markdown::Blocks const*, std::size_t>> work { { &top, 0 } };
    std::pair<std::size_t, std::string> out;
    while (!work.empty()) {
        auto [blocks, depth] = work.back();
        work.pop_back();
        markdown::Blocks leaves;
        for (auto const& b : *blocks) {
            if (auto const* q = std::get_if<markdown::Block::Quote>(&b.kind))
                work.emplace_back(&q->blocks, depth + 1);
            else if (auto const* l = std::get_if<markdown::Block::List>(&b.kind))
                for (auto const& item : l->items)
                    work.emplace_back(&item, depth + 1);
            else
                leaves.push_back(b);
        }
        if (depth > out.first || (depth == out.first && out.second.empty()))
            out = { depth, markdown::testing::dump(leaves) };
    }
    return out;
}

std::string repeat(std::string_view s, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

}

TEST(MarkdownParse, FoldsTheEventsOfEachTraceCase)
{
    auto cases = markdown::testing::read_trace("app/markdown/testdata/folding.trace");
    ASSERT_GE(cases.size(), 30u);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markdown::testing::dump(markdown::parse(c.input)), c.expected);
    }
}

// Without md4c a text reads as what it is: its paragraphs of lines as md4c reads a text without
// markup, and markup as written, never lost.
TEST(MarkdownParse, WithoutTheParserATextIsItsParagraphsOfLinesAsWritten)
{
    using markdown::testing::dump;
    using markdown::testing::parse_without_md4c;
    for (std::string_view plain :
        { "One line", "First line\nsecond line\n\n \nNext paragraph\n", "\n\nA\n\n\nB" }) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(dump(parse_without_md4c(plain)), dump(markdown::parse(plain)));
    }
    EXPECT_EQ(dump(parse_without_md4c("a *b* `c`\n# d")), dump(markdown::parse("a \\*b\\* \\`c\\`\n\\# d")));
}

// Replies of thousands of levels once overflowed the stack of whatever walked them.
TEST(MarkdownParse, QuotesAndListsPastTheBoundFoldIntoTheDeepest)
{
    std::string indented;
    for (int i = 0; i < 20; ++i)
        indented += std::string(std::size_t(i) * 2, ' ') + "- " + std::to_string(i) + "\n";
    struct Case {
        std::string text;
        std::string leaves;
    };
    Case const cases[] = {
        { repeat("- ", 1000) + "x", "paragraph\n  \"x\"\n" }, // without the x, a rule
        { repeat(">", 5000), "" },
        { repeat("> ", 20) + "x\n", "paragraph\n  \"x\"\n" },
        { repeat("> - ", 10) + "x\n", "paragraph\n  \"x\"\n" },
        // The items past the bound are paragraphs of the deepest one.
        { indented,
            "paragraph\n  \"15\"\nparagraph\n  \"16\"\nparagraph\n  \"17\"\nparagraph\n  \"18\"\n"
            "paragraph\n  \"19\"\n" },
        { repeat(">", 15) + " x\n", "paragraph\n  \"x\"\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        auto [depth, leaves] = deepest(markdown::parse(c.text));
        EXPECT_EQ(depth, c.text.starts_with(repeat(">", 15) + " ") ? 15u : markdown::max_nesting);
        EXPECT_EQ(leaves, c.leaves);
    }
}

TEST(MarkdownBlocks, ATreeOfAnyDepthIsFreedAndMovedWithoutACallPerLevel)
{
    markdown::Span x;
    x.text = "x";
    markdown::Block b { markdown::Block::Paragraph { { x } } };
    for (int i = 0; i < 200'000; ++i) {
        // Moved in, never through an initializer list, which would copy.
        markdown::Blocks inner;
        inner.push_back(std::move(b));
        if (i % 2) {
            b = markdown::Block { markdown::Block::Quote { std::move(inner) } };
        } else {
            std::vector<markdown::Blocks> items;
            items.push_back(std::move(inner));
            b = markdown::Block { markdown::Block::List { std::nullopt, std::move(items) } };
        }
    }
    auto moved = std::move(b);
    b = std::move(moved); // the emptied tree replaced goes through the same loop
    EXPECT_TRUE(std::holds_alternative<markdown::Block::Quote>(b.kind));
}

TEST(MarkdownParse, HighlightsCodeBlocksOnce)
{
    auto blocks = markdown::parse("```rust\nfn main() {}\n```\n");
    ASSERT_EQ(blocks.size(), 1u);
    auto const& code = std::get<markdown::Block::Code>(blocks[0].kind);
    EXPECT_EQ(code.tokens, highlight::highlight("rust", "fn main() {}"));
    EXPECT_FALSE(code.tokens.empty());
}

TEST(MarkdownTargets, ReadsUrlsPathsAndLines)
{
    struct Case {
        std::string_view text;
        bool bare;
        std::optional<std::string> target; // "path:line" or "url X"
    };
    Case const cases[] = {
        { "https://e.org/x", false, "url https://e.org/x" },
        { "http://a", false, std::nullopt }, // one byte after the scheme
        { "http://ab", false, "url http://ab" },
        { "ftp://e.org/a.txt", false, std::nullopt },
        { "src/main.rs", false, "src/main.rs:1" },
        { "src/main.rs:42", false, "src/main.rs:42" },
        { "a.rs:12:5", false, "a.rs:12" },
        { "main.rs:0", false, "main.rs:1" },
        { "main.rs:99999999999", false, std::nullopt }, // the line does not fit: a bare name with no line
        { "src/a.rs:99999999999", false, "src/a.rs:1" }, // the path is still cut
        { "main.rs", false, std::nullopt },
        { "main.rs", true, "main.rs:1" },
        { "notes.qqq", true, std::nullopt }, // not a known extension
        { "notes.qqq:3", false, "notes.qqq:3" },
        { "/etc/hosts", false, "/etc/hosts:1" },
        { "/tmp", false, std::nullopt },
        { "/tmp/", false, std::nullopt },
        { "/tmp/x/", false, "/tmp/x:1" },
        { "~/", false, std::nullopt },
        { "~/n", false, "~/n:1" },
        { "//host/a.rs", false, std::nullopt },
        { "docs/guide.md#intro", true, std::nullopt },
        { "1.2", true, std::nullopt },
        { "v1.2/x", false, std::nullopt }, // a relative path needs an extension
        { "a:b", true, std::nullopt },
        { "", true, std::nullopt },
        { "Dockerfile.dockerfile", true, "Dockerfile.dockerfile:1" },
        { "README.MD", true, "README.MD:1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.bare ? " (bare names allowed)" : ""));
        auto t = markdown::target_of(c.text, c.bare);
        EXPECT_EQ(t ? std::optional(file(*t)) : std::nullopt, c.target);
    }
}

TEST(MarkdownBuilder, UnbalancedEventsNeverDriveDepthsBelowZeroNorLoseTheDocument)
{
    markdown::Builder b;
    b.strong(false);
    b.emphasis(false);
    b.start_paragraph();
    b.text("x");
    b.end_paragraph();
    b.end_cell(); // no table open: its spans are dropped
    b.end_row();
    EXPECT_EQ(markdown::testing::dump(b.finish()), "paragraph\n  \"x\"\n");

    markdown::Builder stray;
    stray.start_quote();
    stray.end_list(); // pops the quote, which is not a list: dropped with its contents
    stray.text("after");
    EXPECT_EQ(markdown::testing::dump(stray.finish()), "paragraph\n  \"after\"\n");
}
