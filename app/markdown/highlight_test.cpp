/*
 * Runs the highlighter over short texts and compares its tokens with a readable form of them: a
 * letter for the kind, a space, then the text covered. `described` builds that form and `check`
 * goes through a table of cases, also testing that tokens are in order, not empty and not
 * overlapping. There is one table for the generic scanner and one each for markup, markdown and
 * CSS. The last test covers cutting tokens into lines and stepping over characters.
 */
#include <app/markdown/highlight.hpp>

#include <gtest/gtest.h>

using highlight::Tok;

namespace {

// "K fn", "S \"x\"", ...: each token's kind letter and its text.
std::vector<std::string> described(std::string_view text, std::vector<highlight::Token> const& tokens)
{
    std::vector<std::string> out;
    for (auto const& t : tokens) {
        // The letters follow the order of the enumerators in `Tok`: keyword, string, comment,
        // number, function. Reordering or extending the enum means changing this string as well.
        char kind = "KSCNF"[int(t.kind)];
        out.push_back(std::string(1, kind) + " " + std::string(text.substr(t.start, t.end - t.start)));
    }
    return out;
}

// An empty `tokens` list says that the text must stay wholly plain, not that the result is
// ignored.
struct Case {
    std::string_view tag;
    std::string_view text;
    std::vector<std::string> tokens;
};

void check(std::vector<Case> const& cases)
{
    for (auto const& c : cases) {
        // Adds the tag and the text to failure messages, as the cases share the same assertion
        // lines.
        SCOPED_TRACE(std::string(c.tag) + ": " + std::string(c.text));
        auto tokens = highlight::highlight(c.tag, c.text);
        EXPECT_EQ(described(c.text, tokens), c.tokens);
        // The expected texts alone do not show where a token lies, so the offsets are checked here
        // for the order that `split_lines` relies on.
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_LT(tokens[i].start, tokens[i].end);
            if (i > 0) {
                EXPECT_LE(tokens[i - 1].end, tokens[i].start);
            }
        }
    }
}

}

TEST(Highlight, GenericScannerOverTheLanguageTable)
{
    // Beyond the plain cases, these fix the limits of the rules: a tag in upper case is accepted,
    // unknown and empty tags give nothing, "#" opens a comment only at a word's start, and JSON
    // has no comments.
    check({
        { "RS", "fn main() {}", { "K fn", "F main" } },
        { "rust", "println!(\"hi\")", { "F println", "S \"hi\"" } },
        { "rust", "let c = 'a';", { "K let" } }, // the apostrophe opens no string in Rust
        { "swift", "let c = 'a'", { "K let" } },
        { "c", "#include <x>", {} }, // "//" is C's comment marker, and include is no keyword
        { "c", "if (x) return f (1);", { "K if", "K return", "F f", "N 1" } },
        { "cpp", "/* a\nb */ int x; // c", { "C /* a\nb */", "K int", "C // c" } },
        { "java", "s = \"a\\\"b\";", { "S \"a\\\"b\"" } },
        { "js", "x = \"open\ny", { "S \"open\n" } }, // an open string ends at, and includes, the line feed
        { "js", "`a\nb` + 'c'", { "S `a\nb`", "S 'c'" } },
        { "ts", "const f = async () => await g()", { "K const", "K async", "K await", "F g" } },
        { "go", "x := `raw\nline`", { "S `raw\nline`" } },
        { "go", "func main() { go f() }", { "K func", "F main", "K go", "F f" } },
        { "py", "x = 1 # note", { "N 1", "C # note" } }, { "py", "a#b", {} },
        { "py", "# first", { "C # first" } },
        { "python", "def f(): return None", { "K def", "F f", "K return", "K None" } },
        { "sh", "echo $# # count", { "C # count" } },
        { "bash", "if [ -f x ]; then fi", { "K if", "K then", "K fi" } },
        { "sql", "SELECT a FROM t -- all\n/* b */ where",
            { "K SELECT", "K FROM", "C -- all", "C /* b */", "K where" } },
        { "lua", "local x = nil -- c", { "K local", "K nil", "C -- c" } },
        { "ruby", "def f; end # c", { "K def", "K end", "C # c" } },
        { "yaml", "on: yes # c", { "K on", "K yes", "C # c" } },
        { "toml", "a = true # c", { "K true", "C # c" } },
        { "json", "{\"a\": true, \"b\": null} // x", { "S \"a\"", "K true", "S \"b\"", "K null" } },
        { "kt", "fun f() = val", { "K fun", "F f", "K val" } }, { "x1", "x1", {} },
        { "c", "x1 1.5e3 0x1F 1_000 3..5", { "N 1.5e3", "N 0x1F", "N 1_000", "N 3..5" } },
        { "cobol", "MOVE 1 TO X", {} }, { "", "fn x()", {} }, { "text", "fn x()", {} },
        { "rs", "é(x)", {} }, // a character beyond ASCII is stepped over whole
    });
}

TEST(Highlight, MarkupScanner)
{
    // Attribute names are expected as numbers and tag names as keywords, since the token kinds
    // have no names for them. The script and style cases show inner tokens between those of the
    // two tags, and the tag is matched whatever its case.
    check({
        { "html", "<div class=\"a\">x</div>", { "K div", "N class", "S \"a\"", "K div" } },
        { "html", "a < b", {} },
        { "xml", "<!-- c --><?xml version='1'?>", { "C <!-- c -->", "K xml", "N version", "S '1'" } },
        { "html", "<script>if (x) f()</script>", { "K script", "K if", "F f", "K script" } },
        { "HTML", "<STYLE>a { color: red }</style>", { "K STYLE", "F color", "K style" } },
        { "svg", "<svg><path d='M0'/></svg>", { "K svg", "K path", "N d", "S 'M0'", "K svg" } },
        { "vue", "<x @click=\"go\">", { "K x", "N @click", "S \"go\"" } },
    });
}

TEST(Highlight, MarkdownScanner)
{
    // The `xml` fence comes back as one string, line feed included, although `xml` is a known tag
    // by itself; the `python` fence is scanned as Python. An unclosed backtick gives nothing, an
    // unclosed fence a string up to the end.
    check({
        { "md", "# Title", { "K # Title" } },
        { "md", "#x and ####### seven", {} },
        { "md", "> quote", { "C > quote" } },
        { "md", "- item", { "N -" } },
        { "md", "12) x `c`", { "N 12)", "S `c`" } },
        { "md", "see [a](b.md)", { "F b.md" } },
        { "md", "a `open", {} },
        { "markdown", "```python\nx = 1 # n\n```\n", { "C ```python", "N 1", "C # n", "C ```" } },
        { "md", "```xml\n<a/>\n```", { "C ```xml", "S <a/>\n", "C ```" } },
        { "md", "~~~\nopen", { "C ~~~", "S open" } },
    });
}

TEST(Highlight, CssScanner)
{
    // `#id` stands outside a block and gets no token, and `a::before` is no property, while `b` in
    // front of a single colon is one.
    check({
        { "css", "a { color: #fff !important; }", { "F color", "N #fff", "K !important" } },
        { "css", "--main: 1px", { "F --main", "N 1px" } },
        { "scss", "@media (x) { a::before { b: calc(1.5em) } }", { "K @media", "F b", "F calc", "N 1.5em" } },
        { "less", "/* c */ #id .5 'q'", { "C /* c */", "N .5", "S 'q'" } },
    });
}

TEST(Highlight, SplitsTokensIntoLines)
{
    // The comment covers bytes 0 to 11 over three lines, so each line must get one piece starting
    // at 0. On the last line it ends at 4, before the ` x`.
    auto text = std::string_view("/* a\nb\nc */ x\n");
    auto lines = highlight::split_lines(text, highlight::highlight("c", text));
    // Three and not four: the final line feed opens no line of its own.
    ASSERT_EQ(lines.size(), 3u);
    for (auto const& [line, tokens] : lines) {
        ASSERT_EQ(tokens.size(), 1u) << line;
        EXPECT_EQ(tokens[0].kind, Tok::Comment);
        EXPECT_EQ(tokens[0].start, 0u);
    }
    EXPECT_EQ(lines[2].first, "c */ x");
    EXPECT_EQ(lines[2].second[0].end, 4u);
    EXPECT_EQ(highlight::split_lines("a\nb\n", {}).size(), 2u);
    EXPECT_EQ(highlight::split_lines("", {}).size(), 1u);
    EXPECT_EQ(highlight::next_char("é", 0), 2u);
    // Past the end the result is still i + 1, here 5 + 1.
    EXPECT_EQ(highlight::next_char("a", 5), 6u);
}
