/*
 * Draws Markdown texts in a headless window and checks what lands in the scene: run colours,
 * positions, element ids, clicks and frozen rows. Tests that need a picture build a Drawn, set its
 * fields, call open and then look up drawn texts by their exact string. The view reads those
 * fields again in every frame, so a test can change one and draw again to see the effect. Clicks
 * reach the handlers, which append lines to a list that is compared as a whole, order included.
 * Checks of runs and of cut points call the functions directly, without a window.
 */
#include <app/markdown/renderer.hpp>

#include <app/markdown/incremental.hpp>
#include <app/widgets/icons.hpp>
#include <app/widgets/select.hpp>

#include <ui/backend/headless.hpp>
#include <ui/testing.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using markdown::Block;
using markdown::Renderer;
using markdown::Span;

namespace {

// The size 15 equals the text size Drawn sets, so the pixel figures below follow from one number.
// Renderers hold the theme by reference, so it has to outlive them.
theme::Theme const light = theme::Theme::resolve(theme::Mode::light, 15, ui::Appearance::Light);

// Every handler call, written as one line.
struct Calls {
    std::vector<std::string> lines;
    // The closures capture this object's address, so it must stay in place for as long as a
    // handler can run.
    std::shared_ptr<markdown::Handlers> handlers()
    {
        auto h = std::make_shared<markdown::Handlers>();
        h->copy_code = [this](std::string const& id, std::string code, std::size_t n, ui::Window&, ui::App&) {
            lines.push_back("copy " + id + " " + std::to_string(n) + " " + code);
        };
        h->open_file = [this](std::string path, std::uint32_t line, ui::Window&, ui::App&) {
            lines.push_back("file " + path + ":" + std::to_string(line));
        };
        h->open_url = [this](std::string url, ui::Window&, ui::App&) { lines.push_back("url " + url); };
        return h;
    }
};

// A window of 640 px drawing the blocks of a text at a width of 600, with the fixed-advance shaper
// (7.5 px a character at 15 px) unless a real one is asked for.
struct Drawn {
    ui::HeadlessApp h;
    Calls calls;
    // Built from calls, which therefore has to be declared before it.
    std::shared_ptr<markdown::Handlers> handlers = calls.handlers();
    // Runs on each frame's new renderer before any block is drawn; it may be left empty.
    std::function<void(Renderer&)> options;
    markdown::Blocks blocks;
    float width = 600;
    theme::Theme const* look = &light;

    explicit Drawn(std::string_view text, ui::Shaper shaper = ui::Shaper::Fake, ui::Size size = { 640, 800 })
        : h(size, 1, shaper, std::make_shared<icons::Assets>())
        , blocks(markdown::parse(text))
    {
    }
    void open()
    {
        // The lambda runs once per frame and captures this, so changed blocks, width, look or
        // options show at the next draw. A new renderer each time starts its numbering of ids and
        // cards from zero again.
        ui::testing::open_fn_view(h, [this](ui::Window&, ui::App&) -> ui::AnyElement {
            select_::begin_frame();
            Renderer r("md", *look, handlers);
            if (options)
                options(r);
            return ui::div()
                .flex_col()
                .w(ui::px(width))
                .text_size(ui::px(15))
                .text_color(look->text)
                .bg(look->bg)
                .child(r.blocks(blocks))
                .child(select_::listeners())
                .take();
        });
        h.draw();
    }
    std::vector<ui::Window::SceneText> texts() { return h.window().scene_text(); }
    std::optional<ui::Window::SceneText> text(std::string_view s)
    {
        // Only a whole match counts, and the first one wins; a paragraph split into frozen and
        // live parts is therefore not found by its full text.
        for (auto const& t : texts())
            if (t.text == s)
                return t;
        return std::nullopt;
    }
    // The runs of the drawn text that reads s.
    std::vector<ui::TextRun> runs_of(std::string_view s)
    {
        for (auto const& e : h.window().scene().entries())
            if (auto const* t = std::get_if<ui::TextPrimitive>(&e.primitive); t && t->text->text == s)
                return t->text->runs;
        // With no match the result is empty, so a caller's at(0) throws and fails the test instead
        // of reading past the end.
        return {};
    }
};

}

TEST(MarkdownRenderer, RunsOfCodeLinksAndAccent)
{
    auto h = std::make_shared<markdown::Handlers>();
    Renderer r("md", light, h);
    // The values after the text are the target, then bold, italic and code. Inline code gets a
    // thin space on both sides, so one character yields three runs, all with the muted background.
    auto code = r.text_runs({ Span { "x", std::nullopt, false, false, true } });
    EXPECT_EQ(code.text, "\u2009x\u2009");
    ASSERT_EQ(code.runs.size(), 3u);
    for (auto const& run : code.runs)
        EXPECT_EQ(run.background, light.surface_muted);
    EXPECT_EQ(code.runs[0].family, "Inter");
    EXPECT_EQ(code.runs[1].family, "DejaVu Sans Mono");
    EXPECT_EQ(code.runs[1].len, 1u);
    EXPECT_EQ(code.runs[1].color, light.text);

    markdown::Target file { markdown::Target::File { "a.rs", 3 } };
    auto link = r.text_runs({ Span { "a.rs:3", file, false, false, true } });
    ASSERT_EQ(link.links.size(), 1u);
    EXPECT_EQ(link.links[0].first.start, 3u); // after the thin space
    // The thin space is 3 bytes of UTF-8 and "a.rs:3" is 6, so the link covers bytes 3 to 9 and
    // leaves the padding out.
    EXPECT_EQ(link.links[0].first.end, 9u);
    EXPECT_EQ(link.runs[1].family, "DejaVu Sans Mono");
    EXPECT_EQ(link.runs[1].color, light.accent);
    EXPECT_EQ(link.runs[1].background, light.surface_muted);
    ASSERT_TRUE(link.runs[1].underline.has_value());
    EXPECT_EQ(link.runs[1].underline->color, light.accent);

    r.accent(true);
    auto accented = r.text_runs(
        { Span { "b", std::nullopt, true, false, false }, Span { "c", std::nullopt, false, true, true } });
    EXPECT_EQ(accented.runs[0].color, light.accent_text);
    EXPECT_EQ(accented.runs[0].weight, 600);
    // Run 0 is the bold "b" and run 1 the thin space before the code, so "c" itself is run 2.
    EXPECT_EQ(accented.runs[2].color, light.syntax_function);
    EXPECT_EQ(accented.runs[2].style, ui::FontStyle::Italic);
}

TEST(MarkdownRenderer, CodeRunsColourEachTokenKind)
{
    struct Case {
        std::string_view tag, text;
        std::vector<std::pair<std::size_t, ui::Hsla>> runs; // length and colour
    };
    auto const& t = light;
    // The lengths of a case add up to its text: "fn f() // c" is 2 + 1 + 1 + 3 + 4 = 11 bytes,
    // with neighbouring plain characters such as "() " merged into one run. Empty code still gives
    // one run, of length 0.
    Case const cases[] = {
        { "", "ab", { { 2, t.text } } },
        { "", "", { { 0, t.text } } },
        { "rs", "fn f() // c",
            { { 2, t.syntax_keyword }, { 1, t.text }, { 1, t.syntax_function }, { 3, t.text },
                { 4, t.syntax_comment } } },
        { "py", "x = 'a' + 1",
            { { 4, t.text }, { 3, t.syntax_string }, { 3, t.text }, { 1, t.syntax_number } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto runs = markdown::code_runs(c.text.size(), highlight::highlight(c.tag, c.text), t);
        ASSERT_EQ(runs.size(), c.runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].len, c.runs[i].first);
            EXPECT_EQ(runs[i].color, c.runs[i].second);
            EXPECT_EQ(runs[i].family, "DejaVu Sans Mono");
            // Comparing the two conditions checks both directions: comments are italic and nothing
            // else is.
            EXPECT_EQ(runs[i].style == ui::FontStyle::Italic, c.runs[i].second == t.syntax_comment);
        }
    }
}

TEST(MarkdownRenderer, ListMarkersAndHeadingSpacing)
{
    Drawn d("3. a\n4. b\n5. c\n\n- x\n-\n- y\n\nq\n\n# H");
    d.open();
    for (auto mark : { "3.", "4.", "5." })
        EXPECT_TRUE(d.text(mark)) << mark;
    int bullets = 0;
    for (auto const& t : d.texts())
        bullets += t.text == "\u2022";
    EXPECT_EQ(bullets, 3); // the empty item keeps its marker
    // The marker's box is 2s - 10 wide and pushes the marker to its right end; the item's text starts at 2s.
    EXPECT_FLOAT_EQ(d.text("a")->origin.x, 30);
    // Two characters take 15 px, so in a box that ends at 20 the marker starts at 5.
    EXPECT_FLOAT_EQ(d.text("3.")->origin.x, 20 - 2 * 7.5f);
    // A heading after a block has 8 px more above it than the 14-px gap.
    auto q = d.text("q"), heading = d.text("H");
    // One line of q is 15 * 1.3 = 19.5 px high, so the heading starts 19.5 + 14 + 8 = 41.5 px
    // below it.
    EXPECT_FLOAT_EQ(heading->origin.y - q->origin.y, 15 * 1.3f + 14 + 8);

    Drawn first("# H\n\nq");
    first.open();
    // As the first block a heading gets no space above it.
    EXPECT_FLOAT_EQ(first.text("H")->origin.y, 0);
}

TEST(MarkdownRenderer, CodeCardsCopyByDocumentOrder)
{
    // One card at the top level, one in a list item and one in a quote: numbering has to go on
    // through nested blocks, and the copied code must come without the item's indent or the
    // quote's marker.
    std::string text = "```\none\n```\n\n- ```\n  two\n  ```\n\n> ```\n> three\n> ```\n";
    Drawn d(text);
    d.options = [](Renderer& r) { r.copied_code("two"); };
    d.open();
    // The copy button of each card comes first among its ids.
    std::vector<std::string> buttons = { "md-copy-1", "md-copy-4", "md-copy-7" };
    for (std::size_t n = 0; n < buttons.size(); ++n) {
        // The number in an id counts the elements of the pass, not the cards, which is why it goes
        // 1, 4, 7 while the handler receives card indices 0, 1, 2.
        auto b = d.h.window().bounds_for_id(buttons[n]);
        ASSERT_TRUE(b) << buttons[n];
        EXPECT_FLOAT_EQ(b->size.width, 22);
        // The box is 22 px wide, so an offset of 11 hits its middle.
        d.h.click({ b->left() + 11, b->top() + 11 });
    }
    std::vector<std::string> expected = { "copy md 0 one", "copy md 1 two", "copy md 2 three" };
    EXPECT_EQ(d.calls.lines, expected);
    // Lookup by index must agree with the index the copy handler was given, or a press would copy
    // another card's code.
    EXPECT_EQ(markdown::nth_code_block(text, 1), "two");
    EXPECT_EQ(markdown::nth_code_block(text, 3), std::nullopt);
    std::string_view parts[] = { "```\na\n```", "no code", "```\nb\n```\n```\nc\n```" };
    // The count runs on over the parts and the one without code adds nothing: a is 0, b is 1 and c
    // is 2.
    EXPECT_EQ(markdown::nth_code_block(parts, 2), "c");
    // Only the card whose code was copied shows the check mark.
    int checks = 0;
    for (auto const& t : d.texts())
        checks += t.text == "\u2713";
    EXPECT_EQ(checks, 1);
}

TEST(MarkdownRenderer, TableColumnsAreWeightedByTheirWidestCell)
{
    Drawn d("");
    Block::Table table;
    auto cell = [](std::string s) {
        Span span;
        span.text = std::move(s);
        return markdown::Spans { span };
    };
    // The second row is one cell short, so the width of the second column rests on the header's
    // "bb" alone.
    table.rows = { { cell("a"), cell("bb") }, { cell("hello") } };
    d.blocks = { Block { table } };
    d.open();
    // Weights 8 + 5 and 8 + 2.
    EXPECT_NEAR(d.text("bb")->origin.x, 600.f * 13 / 23, 0.01);
    // The first row is the header and is drawn bold; the rows after it keep the normal weight.
    EXPECT_EQ(d.runs_of("a").at(0).weight, 600);
    EXPECT_EQ(d.runs_of("hello").at(0).weight, 400);

    Block::Table wide;
    // Here the header is the short row; the column count comes from the longest row, so "z" still
    // gets a column, starting after the first two at 600 * 20 / 29, about 413.8 px.
    wide.rows = { { cell("h1"), cell("h2") }, { cell("x"), cell("y"), cell("z") } };
    d.blocks = { Block { wide } };
    d.h.window().refresh();
    d.h.draw();
    // Three columns of weights 10, 10 and 9; the header's third cell is empty.
    EXPECT_NEAR(d.text("z")->origin.x, 600.f * 20 / 29, 0.01);
}

TEST(MarkdownRenderer, LinksOpenWhenPressAndReleaseFallInOneRange)
{
    Drawn d("[**a** b](x.md) and [u](https://e.org)");
    d.open();
    auto line = d.text("a b and u");
    ASSERT_TRUE(line);
    // A point 3 px into character i, which is 7.5 px wide, and 5 px below the top of the row. In
    // "a b and u" index 2 is the "b" and index 8 the "u".
    auto at = [&](std::size_t i) {
        return ui::Point { line->origin.x + 7.5f * float(i) + 3, line->origin.y + 5 };
    };
    d.h.mouse_down(at(0));
    d.h.mouse_up(at(2)); // "a" and " b" are two ranges
    d.h.mouse_down(at(8));
    d.h.mouse_up(at(4)); // released outside the link
    EXPECT_TRUE(d.calls.lines.empty());
    d.h.click(at(2));
    d.h.click(at(8));
    std::vector<std::string> expected = { "file x.md:1", "url https://e.org" };
    EXPECT_EQ(d.calls.lines, expected);
}

TEST(MarkdownRenderer, AccentModeAndNestedQuotes)
{
    Drawn d("# **H**\n\n**p**\n\n> > deep");
    d.options = [](Renderer& r) { r.accent(true); };
    d.open();
    // Inside a heading the heading's accent colour wins over the warm colour that bold text has
    // elsewhere.
    EXPECT_EQ(d.runs_of("H").at(0).color, light.accent);
    EXPECT_EQ(d.runs_of("p").at(0).color, light.accent_text);
    EXPECT_EQ(d.runs_of("deep").at(0).color, light.text_muted);
    int bars = 0;
    // A quote's bar is found as a quad with a 2-px left border, one for each nesting level; only
    // those in the accent colour at 0.7 opacity are counted.
    for (auto const& e : d.h.window().scene().entries())
        if (auto const* q = std::get_if<ui::Quad>(&e.primitive); q && q->border_widths.left == 2)
            bars += q->border_color == light.accent.opacity(0.7f);
    EXPECT_EQ(bars, 2);
}

// Replies nested thousands deep once overflowed the UI thread's stack while drawn. Depths and line
// lengths come from a seeded generator; the deepest text is always drawn, under at most the bound of
// quote bars.
TEST(MarkdownRenderer, DeepNestingAndLongLinesFromAGeneratorDraw)
{
    std::string const opener[] = { ">", "> ", "- ", "* ", "1. ", "> - " };
    // The first text becomes "- " a thousand times once the loop has put a dash at every even
    // position; the second is 5000 quote marks without spaces between them.
    std::vector<std::string> texts = { std::string(1000 * 2, ' '), std::string(5000, '>') + " x" };
    for (std::size_t i = 0; i < 1000; ++i)
        texts[0].replace(i * 2, 1, "-");
    texts[0] += "x";
    // A fixed seed repeats the same texts on every run with one standard library; the
    // distributions may give other numbers with another.
    std::mt19937 random(36);
    for (int n = 0; n < 24; ++n) {
        auto depth = std::uniform_int_distribution<std::size_t>(0, 3000)(random);
        auto length = std::uniform_int_distribution<std::size_t>(1, 20'000)(random);
        auto const& open = opener[random() % std::size(opener)];
        std::string text;
        for (std::size_t d = 0; d < depth; ++d)
            text += open;
        // A long line, of words or of one unbreakable one.
        bool words = random() % 2;
        text += "x";
        // In word mode each seventh character is a space, giving words of at most seven letters;
        // otherwise the line has no place to break.
        for (std::size_t c = 1; c < length; ++c)
            text += words && c % 7 == 0 ? ' ' : char('a' + c % 26);
        texts.push_back(std::move(text));
    }
    for (auto const& text : texts) {
        SCOPED_TRACE(text.substr(0, 30) + "... (" + std::to_string(text.size()) + " bytes)");
        Drawn d(text);
        d.open();
        std::string shown;
        for (auto const& t : d.texts())
            shown += t.text;
        // None of the openers contains an x, so finding one shows that the innermost text was
        // drawn and not just the markers around it.
        EXPECT_NE(shown.find('x'), std::string::npos);
        std::size_t bars = 0;
        for (auto const& e : d.h.window().scene().entries())
            if (auto const* q = std::get_if<ui::Quad>(&e.primitive); q && q->border_widths.left == 2)
                ++bars;
        EXPECT_LE(bars, markdown::max_nesting);
    }
}

TEST(MarkdownRows, RecordsACandidateOnlyFromTheSixthRow)
{
    using markdown::LineWraps;
    std::string text(100, 'x');
    struct Case {
        std::string name;
        std::vector<LineWraps> lines;
        std::optional<std::size_t> candidate;
    };
    // A line has one row more than it has wraps. In the third case the last line starts at 100 -
    // 60 = 40, since 39 bytes and a newline come before it, and its last row at 40 + 50 = 90. In
    // the fourth the last line has no wrap, so there is no row start to record however many rows
    // precede it.
    std::vector<Case> const cases = {
        { "five rows", { { 100, { 20, 40, 60, 80 } } }, std::nullopt },
        { "six rows", { { 100, { 20, 40, 60, 80, 90 } } }, 90 },
        { "six rows over two lines", { { 39, { 20 } }, { 60, { 10, 20, 30, 50 } } }, 90 },
        { "the last line is one row", { { 49, { 10, 20, 30, 40, 45 } }, { 50, {} } }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        markdown::Rows rows;
        EXPECT_TRUE(rows.laid_out(text, 0, c.lines, 300, 15)); // the first layout only keys the cache
        EXPECT_FALSE(rows.pending);
        EXPECT_TRUE(rows.laid_out(text, 0, c.lines, 300, 15));
        EXPECT_EQ(rows.pending ? std::optional(rows.pending->size()) : std::nullopt, c.candidate);
    }
    markdown::Rows rows;
    rows.laid_out(text, 0, {}, 300, 15);
    std::vector<LineWraps> six = { { 100, { 20, 40, 60, 80, 90 } } };
    // The last row starts at 90, exactly where the frozen part already ends, and a cut has to lie
    // beyond it.
    EXPECT_TRUE(rows.laid_out(text, 90, six, 300, 15));
    EXPECT_FALSE(rows.pending); // not beyond what is frozen
    rows.breaks = { 50 };
    EXPECT_FALSE(rows.laid_out(text, 50, six, 280, 15)); // a new width drops the frozen rows
    EXPECT_TRUE(rows.breaks.empty());

    std::vector<ui::TextRun> runs(2);
    runs[0].len = 3, runs[1].len = 4;
    // The runs cover [0, 3) and [3, 7), so [2, 5) takes one byte of the first and two of the
    // second.
    auto cut = markdown::slice_runs(runs, 2, 5);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].len, 1u);
    EXPECT_EQ(cut[1].len, 2u);
}

TEST(MarkdownRows, AGrowingParagraphFreezesItsFinishedRows)
{
    // 40 characters a row at 300 px.
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += "word ";
    Drawn d(words);
    d.width = 300;
    markdown::Incremental inc;
    inc.update(words);
    // The view draws this copy, so it has to be assigned again after each update of the
    // incremental text.
    d.blocks = *inc.tail();
    d.options = [&](Renderer& r) { r.rows(inc.rows()); };
    d.open();
    // One frame keys the cache, the next records the start of the last row, the one after commits it.
    for (int frame = 0; frame < 4 && inc.rows()->breaks.empty(); ++frame)
        d.h.draw();
    auto const& rows = *inc.rows();
    ASSERT_EQ(rows.breaks.size(), 1u);
    // The 60 words make 299 characters without the trailing space, which is eight rows of 40, and
    // the last row starts at 7 * 40 = 280.
    EXPECT_EQ(rows.breaks[0], 280u); // seven frozen rows of 40 characters, the eighth live
    std::string paragraph = words.substr(0, words.size() - 1);
    // Frozen rows and the live rest are drawn as two separate texts.
    EXPECT_TRUE(d.text(paragraph.substr(0, 280)));
    EXPECT_TRUE(d.text(paragraph.substr(280)));

    // A narrower pane drops the frozen rows and asks for one more frame, which draws it whole.
    d.width = 200;
    d.h.draw();
    EXPECT_TRUE(inc.rows()->breaks.empty());
    // Runs the frame that was asked for when the frozen rows were dropped.
    d.h.run_until_parked();
    EXPECT_TRUE(d.text(paragraph));

    // A text that no longer begins with the frozen one drops the breaks before drawing.
    d.width = 300;
    for (int frame = 0; frame < 4 && inc.rows()->breaks.empty(); ++frame)
        d.h.draw();
    ASSERT_FALSE(inc.rows()->breaks.empty());
    inc.update("other " + words);
    d.blocks = *inc.tail();
    d.h.draw();
    EXPECT_TRUE(inc.rows()->breaks.empty());
    EXPECT_TRUE(d.text("other " + paragraph)); // drawn whole again

    // A paragraph with a link is drawn whole and leaves the cache alone.
    Drawn linked("see https://e.org " + words);
    markdown::Incremental other;
    other.update("see https://e.org " + words);
    linked.options = [&](Renderer& r) { r.rows(other.rows()); };
    linked.open();
    linked.h.window().refresh();
    linked.h.draw();
    // An unset key shows that no layout was ever reported to the cache, even after a second frame.
    EXPECT_FALSE(other.rows()->key);
}

// Not a check of pixels: the sheet is written for a person to look at.
TEST(MarkdownRenderer, WritesASheetOfEveryBlockKind)
{
    std::string text = "# A heading\n\nA paragraph with **bold**, *italic*, `inline code`, a link to "
                       "[the guide](docs/guide.md) and a bare https://example.com/page.\n\n"
                       "## Lists\n\n1. first\n2. second with `src/main.rs:12`\n   - nested\n\n"
                       "- one\n- two\n\n> A quote\n> > inside a quote\n\n"
                       "```rust\nfn main() {\n    // a comment\n    println!(\"{}\", 1 + 2);\n}\n```\n\n"
                       "```\nx = 1\n```\n\n| Column | Another |\n|---|---|\n| a | **b** |\n| longer cell | c "
                       "|\n\n---\n\nThe end.\n";
    // Declared outside the loop because each sheet keeps a pointer to its theme while it draws.
    auto const dark = theme::Theme::resolve(theme::Mode::dark, 15, ui::Appearance::Dark);
    struct Sheet {
        std::string name;
        theme::Theme const* look;
        bool accent;
    };
    for (auto const& sheet :
        { Sheet { "markdown-sheet", &light, false }, Sheet { "markdown-sheet-accent", &light, true },
            Sheet { "markdown-sheet-dark", &dark, true } }) {
        Drawn d(text, ui::Shaper::Pango, { 640, 900 });
        d.look = sheet.look;
        // The code matches the second card only, so the sheet shows both the check mark and the
        // copy icon.
        d.options = [&](Renderer& r) { r.accent(sheet.accent).copied_code("x = 1"); };
        d.open();
        ASSERT_TRUE(d.h.write_png((std::filesystem::path(TESTS_OUT_DIR) / (sheet.name + ".png")).string())
                        .has_value());
    }
}
