// Reader mode's reading of HTML: blocks, white space, links and character references.

#include <app/browser/reader.hpp>

#include <gtest/gtest.h>

namespace {

using browser::Kind;

// Each block as one line: its kind's letter, then its spans, a linked one as [text](link).
std::string shape(browser::Page const& p)
{
    // A block ends with a line feed in the output, so the line feeds inside a preformatted block
    // show up as further lines of the same block.
    std::string out;
    for (auto const& b : p.blocks) {
        // Only a heading carries its level, so a level 2 heading gives `H2:` while a paragraph
        // gives `T:` whatever its level says.
        out += b.kind == Kind::heading     ? "H" + std::to_string(b.level)
            : b.kind == Kind::list_item    ? std::string("L")
            : b.kind == Kind::preformatted ? std::string("P")
                                           : std::string("T");
        out += ':';
        for (auto const& s : b.spans)
            out += s.link ? "[" + s.text + "](" + *s.link + ")" : s.text;
        out += '\n';
    }
    return out;
}

TEST(Reader, BlocksAndWhiteSpace)
{
    struct Case {
        std::string_view html, blocks;
    };
    // The `pre` case loses the line feed right after the tag and the two spaces at its end, but
    // keeps its inner indent. A no-break space becomes a plain one outside `pre` and stays U+00A0
    // inside. A `<` before a space or a digit is text, while a tag cut off by the end of the input
    // is dropped.
    Case const cases[] = {
        { "<p>Hello   <b>big</b>\n world</p>", "T:Hello big world\n" },
        { "<pre>\n  a\n  b  </pre>", "P:  a\n  b\n" },
        { "<h2>Title</h2>body", "H2:Title\nT:body\n" },
        { "<ul><li>one<li>two</ul>", "L:one\nL:two\n" },
        { "a<br>b", "T:a\nT:b\n" },
        { "<pre>a<br>b</pre>", "P:a\nb\n" },
        { "<table><tr><td>x<td>y</table>", "T:x y\n" },
        { "a&nbsp;b<pre>a&nbsp;b</pre>", "T:a b\nP:a\u00a0b\n" },
        { "<script>if (a < b) { x(); }</script>after", "T:after\n" },
        { "<!-- <p>no</p> -->yes<!doctype x>", "T:yes\n" },
        { "1 < 2 <3", "T:1 < 2 <3\n" },
        { "<p>unterminated <a href='/x", "T:unterminated\n" },
    };
    for (auto const& c : cases) {
        // Names the input when a case fails, since the expectation itself compares the shapes
        // alone.
        SCOPED_TRACE(std::string(c.html));
        EXPECT_EQ(shape(browser::read_html("https://h.test/a/b", c.html)), c.blocks);
    }
}

TEST(Reader, TitleAndLinks)
{
    // From `/a/b`, `x.html` replaces the last segment and gives `/a/x.html`, `?q=1` keeps the
    // whole path, and `/x/../y` shrinks to `/y`. The `mailto:` and `#top` links come out as plain
    // text.
    auto page = browser::read_html("https://H.test/a/b",
        "<title> My \n page </title><title>later</title><p><a href=\"/x/../y\">up</a> <a href=x.html>rel</a> "
        "<a href='?q=1'>q</a> <a HREF='//C/p'>other</a> <a href='mailto:a@b'>mail</a> <a href='#top'>top</a> "
        "<a href='HTTPS://Caps.test/'>caps</a> <a href='/a?b=1&amp;c=2#frag'>amp</a></p>");
    EXPECT_EQ(page.title, "My page");
    EXPECT_EQ(shape(page),
        "T:[up](https://H.test/y) [rel](https://H.test/a/x.html) [q](https://H.test/a/b?q=1) "
        "[other](https://C/p) mail top [caps](HTTPS://Caps.test/) [amp](https://H.test/a?b=1&c=2)\n");
}

TEST(Reader, CharacterReferences)
{
    struct Case {
        std::string_view in, out;
    };
    // Decoding is a single pass, so `&amp;lt;` ends as `&lt;` and not as `<`. 55296 is 0xD800, a
    // surrogate, and 0x110000 is one past the last code point, so both stay as written. Names are
    // matched by case and need their semicolon.
    Case const cases[] = {
        { "&amp;lt;", "&lt;" },
        { "&#65;&#x42;&#X43;", "ABC" },
        { "&AMP; &amp x", "&AMP; &amp x" },
        { "&#55296;", "&#55296;" },
        { "&#x110000;", "&#x110000;" },
        { "&hellip;&rarr;&ldquo;", "\u2026\u2192\u201c" },
        { "&amp", "&amp" },
        { "no refs", "no refs" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(browser::decode_entities(c.in), c.out) << c.in;
}

TEST(Reader, KeepsAtMostThreeThousandBlocks)
{
    std::string html;
    // 5000 paragraphs are well over the cap of 3000, so the result shows that the surplus is
    // dropped without failing the read.
    for (int i = 0; i < 5000; ++i)
        html += "<p>x</p>";
    EXPECT_EQ(browser::read_html("https://h.test/", html).blocks.size(), browser::max_blocks);
}

}
