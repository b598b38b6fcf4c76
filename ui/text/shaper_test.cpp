#include <ui/text/pango_shaper.hpp>
#include <ui/text/shaper.hpp>
#include <ui/text/utf.hpp>
#include <ui/thread_priority.hpp>

#include <base/text.hpp>

#include <cairo.h>
#include <pango/pango.h>
#include <pango/pangocairo.h>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

using namespace ui;

std::vector<TextRun> one_run(std::string_view t, std::string family = "DejaVu Sans")
{
    TextRun r;
    r.len = t.size();
    r.family = std::move(family);
    return { r };
}

class Shapers : public ::testing::TestWithParam<bool> {
protected:
    std::unique_ptr<TextSystem> ts = GetParam() ? make_pango_text_system() : make_fake_text_system();
};

TEST_P(Shapers, IndexToXToIndexRoundTrips)
{
    std::string t = "Hé wörld \xF0\x9F\x98\x80 x\xE2\x80\xA6";
    auto line = ts->shape_line(t, 16, one_run(t));
    ASSERT_GT(line.width(), 0);
    float prev = -1;
    for (std::size_t i = 0; i <= t.size(); i = utf8_next(t, i)) {
        SCOPED_TRACE(i);
        float x = line.x_for_index(i);
        EXPECT_GT(x, prev);
        prev = x;
        EXPECT_EQ(line.closest_index_for_x(x), i);
        if (i < t.size()) {
            EXPECT_EQ(line.index_for_x(x + 0.01f), i);
        }
        if (i == t.size())
            break;
    }
    EXPECT_EQ(line.x_for_index(t.size() + 10), line.width());
    EXPECT_EQ(line.closest_index_for_x(-50), 0u);
    EXPECT_EQ(line.closest_index_for_x(100000), t.size());
    EXPECT_FALSE(line.index_for_x(-1).has_value());
    EXPECT_FALSE(line.index_for_x(line.width()).has_value());
}

TEST_P(Shapers, WrapsAtWordsAndKeepsTheCaretOnItsRow)
{
    std::string t = "aaaa bbbb cccc";
    float word = ts->shape_line("aaaa bbbb", 16, one_run("aaaa bbbb")).width();
    auto lines = ts->shape_text(t, 16, one_run(t), word + 1);
    ASSERT_EQ(lines.size(), 1u);
    auto const& l = lines[0];
    EXPECT_EQ(l.wrap_boundaries(), (std::vector<std::size_t> { 10 }));
    float lh = 20;
    EXPECT_EQ(l.size(lh).height, 40);
    auto p = l.position_for_index(10, lh);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (Point { 0, 20 }));
    EXPECT_FALSE(l.position_for_index(t.size() + 1, lh));
    auto end_of_row0 = l.closest_index_for_position({ 100000, 5 }, lh);
    EXPECT_EQ(end_of_row0, 9u);
    EXPECT_EQ(l.position_for_index(end_of_row0, lh)->y, 0);
    EXPECT_EQ(l.closest_index_for_position({ 100000, 1000 }, lh), t.size());
    EXPECT_EQ(l.closest_index_for_position({ -5, 25 }, lh), 10u);
    EXPECT_FALSE(l.index_for_position({ 5, -1 }, lh));
    EXPECT_FALSE(l.index_for_position({ 100000, 5 }, lh));
    // A word wider than the width breaks inside itself.
    auto narrow = ts->shape_text(
        "abcdefgh", 16, one_run("abcdefgh"), ts->shape_line("abc", 16, one_run("abc")).width() + 0.5f);
    EXPECT_EQ(narrow[0].wrap_boundaries(), (std::vector<std::size_t> { 3, 6 }));
}

TEST_P(Shapers, SplitsLogicalLinesAtNewlines)
{
    std::string t = "one\n\ntwo";
    auto lines = ts->shape_text(t, 16, one_run(t), std::nullopt);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text(), "one");
    EXPECT_EQ(lines[1].len(), 0u);
    EXPECT_EQ(lines[2].text(), "two");
}

TEST_P(Shapers, TruncatesWithAnEllipsisAtTheLastFittingBoundary)
{
    std::string t = "The quick brown fox";
    auto full = ts->shape_line(t, 16, one_run(t)).width();
    auto same = ts->truncate(t, 16, one_run(t), full);
    EXPECT_FALSE(same.truncated);
    EXPECT_EQ(same.text, t);
    float width = full / 2;
    auto cut = ts->truncate(t, 16, one_run(t), width);
    ASSERT_TRUE(cut.truncated);
    ASSERT_GE(cut.text.size(), 3u);
    EXPECT_EQ(cut.text.substr(cut.text.size() - 3), "\xE2\x80\xA6");
    EXPECT_LE(ts->shape_line(cut.text, 16, cut.runs).width(), width + 0.5f);
    // One more character would not fit.
    std::string prefix = cut.text.substr(0, cut.text.size() - 3);
    std::string longer = t.substr(0, prefix.size() + 1) + "\xE2\x80\xA6";
    EXPECT_GT(ts->shape_line(longer, 16, one_run(longer)).width(), width);
}

TEST_P(Shapers, MaskedStringKeepsOneDotPerCharacter)
{
    std::string secret = "a\xF0\x9F\x98\x80\xC3\xA9"; // "a😀é": 3 characters, 4 UTF-16 units
    std::string masked;
    for (std::size_t i = 0; i < char_count(secret); ++i)
        masked += "\xE2\x80\xA2";
    auto line = ts->shape_line(masked, 16, one_run(masked));
    // The caret after the emoji: UTF-16 offset 3 -> character 2 -> masked byte 6.
    std::size_t byte = utf16_to_utf8_offset(secret, 3);
    EXPECT_EQ(byte, 5u);
    std::size_t chars = char_count(std::string_view(secret).substr(0, byte));
    EXPECT_EQ(chars, 2u);
    EXPECT_EQ(line.closest_index_for_x(line.x_for_index(chars * 3)), 6u);
}

// Words of one length: a word put in front of the paragraph moves every row's break by a word, so each row
// is wrapped anew, yet only the piece the edit falls in is shaped again; the rows are the whole line's.
TEST_P(Shapers, AnEditThatMovesEveryRowShapesOnlyItsPiece)
{
    constexpr std::size_t piece = 512;
    ts->set_piece_bytes(piece);
    auto whole = GetParam() ? make_pango_text_system() : make_fake_text_system();
    whole->set_piece_bytes(std::size_t(1) << 30);
    // Monospaced, so that every word is as wide; drawn from a few, so that no two rows read alike.
    auto runs = [](std::string_view t) { return one_run(t, "DejaVu Sans Mono"); };
    static constexpr char const* words[] = { "acme", "abcd", "wxyz", "qrst", "lmno", "efgh" };
    std::string text;
    for (std::uint32_t seed = 5; text.size() < 40000;) {
        seed = seed * 1103515245 + 12345;
        text += words[(seed >> 16) % std::size(words)];
        text += ' ';
    }
    std::string row = "acme acme acme acme acme acme";
    float wrap = ts->shape_line(row, 16, runs(row)).width();
    struct Edit {
        char const* what;
        std::size_t at;
        std::string_view insert;
    };
    Edit const edits[] = {
        { "a word at the start", 0, "acme " },
        { "a letter at the start", 0, "q" },
        { "a word in the middle", 20000, "acme " },
        { "a word near the end", 39000, "acme " },
    };
    for (auto const& e : edits) {
        SCOPED_TRACE(e.what);
        auto before = ts->shape_text(text, 16, runs(text), wrap)[0].wrap_boundaries();
        ts->end_frame();
        std::string t = text;
        t.insert(e.at, e.insert);
        auto pieces = ts->pieces_shaped();
        auto bytes = ts->bytes_shaped();
        auto after = ts->shape_text(t, 16, runs(t), wrap)[0];
        EXPECT_LE(ts->pieces_shaped() - pieces, 2u);
        EXPECT_LE(ts->bytes_shaped() - bytes, 2 * (2 * piece + 8));
        EXPECT_EQ(after.wrap_boundaries(), whole->shape_text(t, 16, runs(t), wrap)[0].wrap_boundaries());
        // Rows past the edit that start elsewhere in the text than before, an inserted word aside.
        std::size_t moved = 0, past = 0;
        auto now = after.wrap_boundaries();
        for (std::size_t r = 0; r < before.size() && r < now.size(); ++r)
            if (before[r] > e.at) {
                ++past;
                moved += now[r] != before[r] + e.insert.size();
            }
        if (e.at == 0) {
            EXPECT_GT(moved, past * 9 / 10);
        }
        ts->end_frame();
        whole->end_frame();
    }
}

// Typing one character at a time into a long paragraph, and deleting: each keystroke shapes about one
// piece (a cut the edit moves must not move every cut after it), and the layout stays the whole line's.
TEST_P(Shapers, TypingIntoALongLineShapesAboutOnePieceAKey)
{
    constexpr std::size_t piece = 4096;
    ts->set_piece_bytes(piece);
    auto whole = GetParam() ? make_pango_text_system() : make_fake_text_system();
    whole->set_piece_bytes(std::size_t(1) << 30);
    // Monospaced, so that the pieces' widths add up to the whole line's as Pango measures it.
    auto runs = [](std::string_view t) { return one_run(t, "DejaVu Sans Mono"); };
    static constexpr char const* words[] = { "layout", "frame", "of", "a", "wraps", "measured", "the" };
    std::string prose, solid;
    for (std::uint32_t seed = 7; prose.size() < 40000;) {
        seed = seed * 1103515245 + 12345;
        prose += words[(seed >> 16) % std::size(words)];
        prose += ' ';
        solid += char('A' + (seed >> 16) % 26);
    }
    while (solid.size() < 40000)
        solid += solid.substr(0, 997);
    for (auto const& [name, start] : { std::pair { "prose", prose }, std::pair { "no space", solid } }) {
        // 26359: in the prose, where cuts placed a fixed distance past the piece's start once moved every
        // cut after an edit there.
        for (std::size_t at : { std::size_t(0), std::size_t(26359), start.size() / 2, start.size() - 3 }) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(at));
            std::string t = start;
            float wrap = 300;
            (void)ts->shape_text(t, 16, runs(t), wrap);
            ts->end_frame();
            auto pieces = ts->pieces_shaped();
            int keys = 0;
            for (int i = 0; i < 24; ++i, ++keys) {
                if (i < 16)
                    t.insert(at + std::size_t(i), 1, "abc de"[i % 6]);
                else
                    t.erase(at + std::size_t(31 - i), 1); // backspace over what was typed
                auto now = ts->shape_text(t, 16, runs(t), wrap)[0];
                ts->end_frame();
                // Pango takes a while over the whole line: it is measured against it at the end only.
                if (GetParam() && i != 23)
                    continue;
                auto want = whole->shape_text(t, 16, runs(t), wrap)[0];
                whole->end_frame();
                ASSERT_EQ(now.wrap_boundaries(), want.wrap_boundaries()) << "key " << i;
                for (std::size_t x : { std::size_t(0), at, t.size() / 3, t.size() })
                    ASSERT_NEAR(now.position_for_index(x, 20)->x, want.position_for_index(x, 20)->x, 0.5)
                        << "key " << i << " index " << x;
            }
            EXPECT_LE(ts->pieces_shaped() - pieces, std::uint64_t(2 * keys));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PangoAndFake, Shapers, ::testing::Values(true, false),
    [](auto const& info) { return info.param ? std::string("Pango") : std::string("Fake"); });

// Each character boundary's x of a line of Inter whose emoji and arrow fall to other fonts of its fontset.
std::vector<float> fallback_xs()
{
    std::string t = "Inter \xF0\x9F\x98\x80 \xE2\x87\xA8 x";
    auto ts = make_pango_text_system();
    auto line = ts->shape_line(t, 16, one_run(t, "Inter"));
    std::vector<float> xs;
    for (std::size_t i = 0; i <= t.size(); i = utf8_next(t, i)) {
        xs.push_back(line.x_for_index(i));
        if (i == t.size())
            break;
    }
    return xs;
}

// In a child of this process, once it keeps to one CPU and has warmed Inter. What fails is printed;
// false then.
bool one_cpu_checks_hold(cpu_set_t const& all)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    if (sched_setaffinity(0, sizeof one, &one) != 0 || several_cpus()) {
        std::fprintf(stderr, "the child does not keep to one CPU\n");
        return false;
    }
    TextRun inter;
    inter.family = "Inter";
    warm_fonts({ { inter, 16, true } }, {});
    return true;
}

bool later_fontset_finds_each_character()
{
    auto ts = make_pango_text_system();
    auto line = ts->shape_line("Inter", 16, one_run("Inter", "Inter"));
    PangoLayout* layout = pango_layout_of(*line.rows());
    if (!layout)
        return false;
    PangoFontDescription* desc = pango_font_description_from_string("Inter 23px");
    PangoFontset* set
        = pango_context_load_fontset(pango_layout_get_context(layout), desc, pango_language_get_default());
    pango_font_description_free(desc);
    if (!set)
        return false;
    bool held = true;
    for (gunichar c : { gunichar('x'), gunichar(0x1F600) }) {
        PangoFont* font = pango_fontset_get_font(set, c);
        if (!font || !pango_font_has_char(font, c)) {
            std::fprintf(stderr, "the fontset gives no font with U+%04X\n", unsigned(c));
            held = false;
        }
        if (font)
            g_object_unref(font);
    }
    g_object_unref(set);
    return held;
}

// fallback_xs in a child of this process, on one CPU and warmed there when asked: the CPUs and the
// warming (once a process) are the child's alone, and this process's other tests keep both. None
// when the child's checks failed.
std::optional<std::vector<float>> xs_in_child(cpu_set_t const* one_cpu_of)
{
    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
    pid_t child = fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        close(out[0]);
        bool held = !one_cpu_of || one_cpu_checks_hold(*one_cpu_of);
        auto xs = fallback_xs();
        held = held && (!one_cpu_of || later_fontset_finds_each_character());
        auto n = ssize_t(xs.size() * sizeof(float));
        _exit(held && write(out[1], xs.data(), std::size_t(n)) == n ? 0 : 1);
    }
    close(out[1]);
    std::vector<float> xs(64);
    ssize_t got = read(out[0], xs.data(), xs.size() * sizeof(float));
    close(out[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    xs.resize(std::size_t(std::max<ssize_t>(got, 0)) / sizeof(float));
    return xs;
}

// On one CPU the warming takes its other road (the fontsets asked for, no sample, no glyph thread): a
// text that falls to a later font of its fontset is laid out as on the whole machine's CPUs, and a
// fontset made since, asked for a character its first font lacks, gives a font that has it.
TEST(FallbackFonts, OnOneCpuATextLaysOutAsOnSeveral)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "one CPU: nothing to compare with";
    auto several = xs_in_child(nullptr);
    ASSERT_TRUE(several);
    auto one = xs_in_child(&all);
    ASSERT_TRUE(one) << "a check on one CPU failed (its output above)";
    EXPECT_EQ(*one, *several);
}

// A text is drawn in the scaled font it was measured in: a drawing merges an image surface's font options
// under the font's, and options that merge to others would make another scaled font, which loads every
// glyph of the text again.
TEST(FontOptions, ATextIsDrawnInTheScaledFontItWasMeasuredIn)
{
    auto ts = make_pango_text_system();
    std::string t = "Quick brown fox";
    auto line = ts->shape_line(t, 16, one_run(t));
    PangoLayout* layout = pango_layout_of(*line.rows());
    ASSERT_TRUE(layout);
    PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0);
    ASSERT_TRUE(first && first->runs);
    PangoFont* font = static_cast<PangoGlyphItem*>(first->runs->data)->item->analysis.font;
    cairo_scaled_font_t* measured = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
    ASSERT_TRUE(measured);
    cairo_font_options_t* own = cairo_font_options_create();
    cairo_scaled_font_get_font_options(measured, own);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_font_options_t* drawn = cairo_font_options_create();
    cairo_surface_get_font_options(surface, drawn);
    cairo_font_options_merge(drawn, own);
    EXPECT_TRUE(cairo_font_options_equal(drawn, own));
    cairo_font_options_destroy(drawn);
    cairo_surface_destroy(surface);
    cairo_font_options_destroy(own);
}

TEST(Utf, Utf8AndUtf16OffsetsAgree)
{
    struct Case {
        std::size_t byte, utf16;
    };
    // Past a long ASCII stretch too, which is counted eight bytes at a time.
    std::string ascii(21, 'x');
    for (std::string_view prefix : { std::string_view(), std::string_view(ascii) }) {
        std::string s = std::string(prefix) + "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80z"; // a é … 😀 z
        std::size_t p = prefix.size();
        Case cases[] = { { 0, 0 }, { 1, 1 }, { 3, 2 }, { 6, 3 }, { 10, 5 }, { 11, 6 } };
        for (auto c : cases) {
            SCOPED_TRACE(c.byte + p);
            EXPECT_EQ(utf8_to_utf16_offset(s, c.byte + p), c.utf16 + p);
            EXPECT_EQ(utf16_to_utf8_offset(s, c.utf16 + p), c.byte + p);
            EXPECT_EQ(utf16_to_utf8_offset(s, c.utf16 + p, Round::Up), c.byte + p);
        }
        // Inside a surrogate pair rounds down to the character's start, or up past it.
        EXPECT_EQ(utf16_to_utf8_offset(s, 4 + p), 6u + p);
        EXPECT_EQ(utf16_to_utf8_offset(s, 4 + p, Round::Up), 10u + p);
    }
    std::string s = "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80z";
    EXPECT_EQ(utf16_length(s), 6u);
}

// Ill-formed bytes count as the characters base/text reads (each becomes one U+FFFD), so the layer's
// offsets agree with every other layer's on text from outside.
TEST(Utf, IllFormedBytesCountAsTheCharactersBaseTextReads)
{
    std::string const cases[] = {
        "a\xE2\x82"
        "b", // a three-byte sequence cut short
        "\xC0\xAF"
        "x", // an overlong slash
        "\xFF\x80\x80"
        "y", // a byte that starts nothing, then stray continuations
        "\xED\xA0\x80"
        "z", // an encoded surrogate
        "ok \xF0\x9F\x98\x80\xF0\x9F\x98", // an emoji, then one cut short at the end
    };
    for (auto const& s : cases) {
        SCOPED_TRACE(::testing::PrintToString(s));
        std::string repaired = base::text::lossy_utf8(s);
        EXPECT_EQ(char_count(s), char_count(repaired));
        EXPECT_EQ(utf16_length(s), utf16_length(repaired));
        // Every step forward lands on a character boundary that the UTF-16 offsets round-trip, and
        // a step back returns to it.
        std::size_t steps = 0;
        for (std::size_t i = 0; i < s.size(); ++steps) {
            std::size_t next = utf8_next(s, i);
            ASSERT_GT(next, i);
            EXPECT_EQ(utf16_to_utf8_offset(s, utf8_to_utf16_offset(s, next)), next);
            EXPECT_EQ(utf8_prev(s, next), i);
            i = next;
        }
        EXPECT_EQ(steps, char_count(s));
    }
}

// A long text a frame did not use goes at its end; a short one stays until it has gone unused for
// retained_frames frames, and goes by the sweep after that.
TEST(TextCache, KeepsLongTextsOfThisAndThePreviousFrameAndShortOnesAWhile)
{
    std::string const long_text(TextSystem::retained_bytes + 1, 'x');
    auto ts = make_fake_text_system();
    auto a = ts->shape_line(long_text, 10, one_run(long_text));
    ts->end_frame();
    auto again = ts->shape_line(long_text, 10, one_run(long_text));
    EXPECT_EQ(a.rows(), again.rows());
    ts->end_frame();
    ts->end_frame();
    EXPECT_EQ(ts->cache_size(), 0u);

    auto label = ts->shape_line("last key: a", 10, one_run("last key: a"));
    ts->shape_line(long_text, 10, one_run(long_text));
    ts->end_frame();
    for (std::uint64_t i = 1; i < TextSystem::retained_frames; ++i) {
        ts->shape_line(long_text, 10, one_run(long_text));
        ts->end_frame();
    }
    EXPECT_EQ(ts->shape_line("last key: a", 10, one_run("last key: a")).rows(), label.rows());
    auto shaped = ts->lines_shaped();
    // Unused for longer than that, it goes by the next sweep at the latest.
    for (std::uint64_t i = 0; i < 2 * TextSystem::retained_frames + 1; ++i) {
        ts->shape_line(long_text, 10, one_run(long_text));
        ts->end_frame();
    }
    EXPECT_EQ(ts->cache_size(), 1u);
    ts->shape_line("last key: a", 10, one_run("last key: a"));
    EXPECT_EQ(ts->lines_shaped(), shaped + 1);
}

// A label laid out at its width every frame keeps the rows of its text unwrapped: when a change beside
// it has the layout measure it anew, unwrapped, it is not shaped again, however long ago that was. Once
// nothing holds them, they go by the sweeps like any short text.
TEST(TextCache, TheRowsALaidOutTextKeptHoldsOutlastTheirOwnEntry)
{
    auto ts = make_fake_text_system();
    std::string const t = "Click me";
    auto runs = one_run(t);
    auto key = text_hash(t, runs);
    auto unwrapped = ts->layout_text(key, t, 10, runs, std::nullopt);
    auto at_width = ts->layout_text(key, t, 10, runs, 1000.f);
    ASSERT_EQ(at_width->lines.front().rows(), unwrapped->lines.front().rows());
    unwrapped.reset();
    ts->end_frame();
    for (std::uint64_t i = 0; i < 2 * TextSystem::retained_frames + 1; ++i) {
        EXPECT_EQ(ts->layout_text(key, t, 10, runs, 1000.f), at_width);
        ts->end_frame();
    }
    auto shaped = ts->lines_shaped();
    auto again = ts->layout_text(key, t, 10, runs, std::nullopt);
    EXPECT_EQ(ts->lines_shaped(), shaped);
    EXPECT_EQ(again->lines.front().rows(), at_width->lines.front().rows());
    EXPECT_EQ(ts->shape_line(t, 10, runs).rows(), at_width->lines.front().rows());
    EXPECT_EQ(ts->lines_shaped(), shaped);

    // Unused, the laid-out texts go, and the line with them.
    again.reset();
    at_width.reset();
    ts->end_frame();
    for (std::uint64_t i = 0; i < 2 * TextSystem::retained_frames + 1; ++i)
        ts->end_frame();
    EXPECT_EQ(ts->cache_size(), 0u);
    ts->layout_text(key, t, 10, runs, std::nullopt);
    EXPECT_EQ(ts->lines_shaped(), shaped + 1);
}

// A frame's end drops exactly the long entries the frame did not use, whether they were found, kept
// through a log of an earlier frame's uses, or used by none.
TEST(TextCache, AFrameEndDropsTheLongTextsTheFrameDidNotUse)
{
    std::string const a(TextSystem::retained_bytes + 1, 'a'), b(TextSystem::retained_bytes + 1, 'b');
    auto ts = make_fake_text_system();
    std::vector<TextSystem::Use> uses;
    ts->set_use_log(&uses);
    ts->shape_line(a, 10, one_run(a));
    ts->shape_line(b, 10, one_run(b));
    ts->set_use_log(nullptr);
    ts->end_frame();
    EXPECT_EQ(ts->cache_size(), 2u);
    ts->keep(uses);
    ts->end_frame();
    EXPECT_EQ(ts->cache_size(), 2u);
    ts->shape_line(a, 10, one_run(a));
    ts->end_frame();
    EXPECT_EQ(ts->cache_size(), 1u);
    ts->keep(uses);
    ts->end_frame();
    EXPECT_EQ(ts->cache_size(), 1u);
    ts->end_frame();
    EXPECT_EQ(ts->cache_size(), 0u);
}

// Uses held by a view drawn from its last frame, stamped only at a sweep or once the view lets them go,
// leave the caches as keeping them every frame does: the same entries go at the same frame ends, through
// the timed sweeps, one the caches doubling brings early, and long texts going the frame they are unused.
TEST(TextCache, HeldUsesGoWhereKeptOnesWould)
{
    std::string const long_a(TextSystem::retained_bytes + 1, 'a'),
        long_b(TextSystem::retained_bytes + 1, 'b');
    std::vector<std::vector<std::string>> views { { "acme", long_a, "acme docs", "Ctrl" },
        { "acme tools", long_b, "Shift" } };
    struct Side {
        std::unique_ptr<TextSystem> ts = make_fake_text_system();
        std::vector<std::vector<TextSystem::Use>> logs;
        std::vector<std::size_t> long_uses;
        std::vector<TextSystem::Held> held;
    };
    Side kept, held;
    for (auto* side : { &kept, &held }) {
        for (auto const& texts : views) {
            std::vector<TextSystem::Use> uses;
            side->ts->set_use_log(&uses);
            for (auto const& t : texts) {
                side->ts->shape_line(t, 10, one_run(t));
                side->ts->layout_text(text_hash(t, one_run(t)), t, 10, one_run(t), 200.f);
            }
            side->ts->set_use_log(nullptr);
            auto longs
                = std::stable_partition(uses.begin(), uses.end(), [](auto const& u) { return u.long_text; });
            side->long_uses.push_back(std::size_t(longs - uses.begin()));
            side->logs.push_back(std::move(uses));
        }
        side->held.resize(views.size());
        side->ts->end_frame();
    }
    // The first view is let go after 25 frames, the second after 45; a burst of texts comes at frame 30.
    std::size_t const until[] = { 25, 45 };
    for (std::size_t frame = 1; frame < 80; ++frame) {
        for (std::size_t v = 0; v < views.size(); ++v) {
            if (frame < until[v]) {
                kept.ts->keep(kept.logs[v]);
                held.ts->hold_uses(held.logs[v], held.long_uses[v], held.held[v]);
            } else if (frame == until[v])
                held.ts->release_uses(held.logs[v], held.held[v]);
        }
        for (auto* side : { &kept, &held }) {
            for (int i = 0; frame == 30 && i < 400; ++i) {
                auto t = "burst " + std::to_string(i);
                side->ts->shape_line(t, 10, one_run(t));
            }
            side->ts->shape_line("every frame", 10, one_run("every frame"));
            side->ts->end_frame();
        }
        ASSERT_EQ(held.ts->cache_size(), kept.ts->cache_size()) << frame;
    }
    for (auto const& texts : views)
        for (auto const& t : texts) {
            auto before = std::pair(kept.ts->lines_shaped(), held.ts->lines_shaped());
            kept.ts->layout_text(text_hash(t, one_run(t)), t, 10, one_run(t), 200.f);
            held.ts->layout_text(text_hash(t, one_run(t)), t, 10, one_run(t), 200.f);
            EXPECT_EQ(held.ts->lines_shaped() - before.second, kept.ts->lines_shaped() - before.first) << t;
        }
}

// Short texts that pile up are swept before their frames are up, once the caches have doubled.
TEST(TextCache, ManyShortTextsAreSweptOnceTheCachesDouble)
{
    auto ts = make_fake_text_system();
    for (int frame = 0; frame < 8; ++frame) {
        for (int i = 0; i < 200; ++i) {
            auto t = std::to_string(frame) + "/" + std::to_string(i);
            ts->shape_line(t, 10, one_run(t));
        }
        ts->end_frame();
        EXPECT_LE(ts->cache_size(), 2u * 200 + 256 + 200) << frame;
    }
}

TEST(TextCache, ALayoutMadeInAFrameIsFoundInTheNext)
{
    auto ts = make_fake_text_system();
    std::string t = "one two\nthree";
    auto runs = one_run(t);
    auto key = text_hash(t, runs);
    auto laid = ts->layout_text(key, t, 10, runs, 100.f);
    float widest = ts->widest_word(key, t, 10, runs);
    ts->end_frame();
    std::vector<TextSystem::Use> uses;
    ts->set_use_log(&uses);
    EXPECT_EQ(ts->layout_text(key, t, 10, runs, 100.f), laid);
    EXPECT_EQ(ts->widest_word(key, t, 10, runs), widest);
    ts->set_use_log(nullptr);
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[0].cache, 1);
    EXPECT_EQ(uses[1].cache, 2);
}

// Two styles that differ only in a decoration's colour, thickness or waviness are shaped apart: the
// cache never hands one of them the other's rows.
TEST(TextCache, EveryFieldOfARunSeparatesEntries)
{
    auto ts = make_fake_text_system();
    std::string t = "decorated";
    auto with = [&](auto change) {
        auto runs = one_run(t);
        change(runs[0]);
        return runs;
    };
    struct Case {
        char const* what;
        std::vector<TextRun> a, b;
    };
    Case cases[] = {
        { "underline colour", with([](TextRun& r) {
             r.underline = Underline { rgb(0xff0000), 1, false };
         }),
            with([](TextRun& r) {
                r.underline = Underline { rgb(0x0000ff), 1, false };
            }) },
        { "underline thickness", with([](TextRun& r) {
             r.underline = Underline { std::nullopt, 1, false };
         }),
            with([](TextRun& r) {
                r.underline = Underline { std::nullopt, 2, false };
            }) },
        { "wavy underline", with([](TextRun& r) {
             r.underline = Underline { std::nullopt, 1, false };
         }),
            with([](TextRun& r) {
                r.underline = Underline { std::nullopt, 1, true };
            }) },
        { "strikethrough colour", with([](TextRun& r) {
             r.strikethrough = Strikethrough { rgb(0xff0000), 1 };
         }),
            with([](TextRun& r) {
                r.strikethrough = Strikethrough { rgb(0x00ff00), 1 };
            }) },
        { "strikethrough thickness", with([](TextRun& r) {
             r.strikethrough = Strikethrough { std::nullopt, 1 };
         }),
            with([](TextRun& r) {
                r.strikethrough = Strikethrough { std::nullopt, 3 };
            }) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool wrapped : { false, true }) {
            auto first = wrapped ? ts->shape_text(t, 14, c.a, 200.f).front().rows()
                                 : ts->shape_line(t, 14, c.a).rows();
            auto second = wrapped ? ts->shape_text(t, 14, c.b, 200.f).front().rows()
                                  : ts->shape_line(t, 14, c.b).rows();
            EXPECT_NE(first, second);
            EXPECT_EQ(second->runs, c.b);
            EXPECT_EQ(first->runs, c.a);
        }
    }
}

// Laid out once per text, runs, size and width: the same request again shapes nothing new, a narrower
// width shapes once more, and the widest word is remembered with it.
TEST(TextCache, ATextIsShapedOncePerSizeAndWidth)
{
    auto ts = make_fake_text_system();
    std::string t = "one two three\nfour";
    auto runs = one_run(t);
    auto key = text_hash(t, runs);
    auto a = ts->layout_text(key, t, 10, runs, 100.f);
    auto shaped = ts->lines_shaped();
    EXPECT_EQ(ts->layout_text(key, t, 10, runs, 100.f), a);
    EXPECT_EQ(a->rows, 2u);
    EXPECT_EQ(ts->lines_shaped(), shaped);
    auto narrow = ts->layout_text(key, t, 10, runs, 30.f);
    EXPECT_EQ(narrow->rows, 4u);
    EXPECT_EQ(ts->lines_shaped(), shaped + 2);
    EXPECT_EQ(ts->widest_word(key, t, 10, runs), 25.f);
    shaped = ts->lines_shaped();
    EXPECT_EQ(ts->widest_word(key, t, 10, runs), 25.f);
    EXPECT_EQ(ts->lines_shaped(), shaped);
}

// Under an allowance the first new text is shaped whatever its size, the next ones while the allowance
// lasts; past it every text not laid out yet comes back empty and is kept nowhere, so that laying it out
// again afterwards shapes it in full.
TEST(TextCache, AnAllowanceShapesNewTextUntilItRunsOut)
{
    auto ts = make_fake_text_system();
    std::string cached = "laid out before", big = "a text longer than the allowance", small = "short",
                cut = "left for later";
    auto lay_out = [&](std::string const& t) {
        auto runs = one_run(t);
        return ts->layout_text(text_hash(t, runs), t, 10, runs, 1000.f);
    };
    auto before = lay_out(cached);
    ts->begin_ahead(10);
    EXPECT_EQ(lay_out(cached), before);
    EXPECT_EQ(lay_out(big)->rows, 1u);
    auto shaped = ts->lines_shaped();
    EXPECT_EQ(lay_out(cut)->rows, 0u);
    // Once one text was left, so is every other new one, however small.
    EXPECT_EQ(lay_out(small)->rows, 0u);
    EXPECT_EQ(ts->widest_word(text_hash(small, one_run(small)), small, 10, one_run(small)), 0.f);
    EXPECT_EQ(lay_out(cached), before);
    EXPECT_EQ(ts->lines_shaped(), shaped);
    EXPECT_TRUE(ts->end_ahead());
    EXPECT_EQ(lay_out(cut)->rows, 1u);
    EXPECT_EQ(ts->widest_word(text_hash(small, one_run(small)), small, 10, one_run(small)), 25.f);
    EXPECT_FALSE(ts->end_ahead());

    ts->begin_ahead(1000);
    EXPECT_EQ(lay_out("one more")->rows, 1u);
    EXPECT_EQ(lay_out("and another")->rows, 1u);
    EXPECT_FALSE(ts->end_ahead());
}

// The widest word of a long text of distinct words (a log, a history search) comes from one layout of
// the text, not a shaping per word; its width is the word's shaped alone.
TEST(TextCache, TheWidestWordShapesTheTextOnce)
{
    for (bool pango : { false, true }) {
        auto ts = pango ? make_pango_text_system() : make_fake_text_system();
        std::string t;
        for (int i = 0; i < 20000; ++i)
            t += "w" + std::to_string(i * 7919 % 100000) + (i % 100 == 99 ? "\n" : " ");
        t += "widestwordofall tail";
        auto runs = one_run(t);
        auto shaped = ts->lines_shaped();
        float w = ts->widest_word(text_hash(t, runs), t, 10, runs);
        EXPECT_LE(ts->lines_shaped() - shaped, 201u) << pango;
        TextRun r = runs.front();
        r.len = 15;
        EXPECT_NEAR(w, ts->shape_line("widestwordofall", 10, std::span(&r, 1)).width(), 0.5) << pango;
    }
}

// Typing into a long paragraph laid out in pieces: after each edit the layout is the whole line's, and
// what is shaped anew is a few pieces around the edit, not the paragraph.
TEST(TextPieces, AnEditShapesThePiecesAroundIt)
{
    auto pieced = make_fake_text_system();
    auto whole = make_fake_text_system();
    constexpr std::size_t piece = 512;
    pieced->set_piece_bytes(piece);
    whole->set_piece_bytes(std::size_t(1) << 30);
    std::string words[]
        = { "a", "layout", "of", "pieces", "unbreakablewordthatrunsonandonandonandonandonwards", "wraps",
              "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80", "x" };
    std::string text;
    std::uint32_t seed = 11;
    auto next = [&] { return (seed = seed * 1103515245 + 12345) >> 8; };
    while (text.size() < 60000)
        text += words[next() % std::size(words)] + (next() % 9 == 0 ? "" : " ");
    for (std::optional<float> wrap : { std::optional<float>(170.f), std::optional<float>() }) {
        SCOPED_TRACE(wrap ? "wrapped" : "unwrapped");
        std::string t = text;
        for (int edit = 0; edit < 12; ++edit) {
            std::size_t at = next() % t.size();
            while (at > 0 && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80)
                --at;
            if (edit % 3 == 2)
                t.erase(at, utf8_next(t, at) - at);
            else
                t.insert(at, edit % 3 ? " " : "q");
            SCOPED_TRACE(::testing::Message() << "edit " << edit << " at " << at);
            auto before = pieced->bytes_shaped();
            auto b = pieced->shape_text(t, 10, one_run(t), wrap)[0];
            if (edit > 0) {
                EXPECT_LE(pieced->bytes_shaped() - before, 6 * piece);
            }
            auto a = whole->shape_text(t, 10, one_run(t), wrap)[0];
            ASSERT_EQ(b.wrap_boundaries(), a.wrap_boundaries());
            EXPECT_EQ(b.size(20), a.size(20));
            for (std::size_t i = 0; i <= t.size(); i = i == t.size() ? i + 1 : utf8_next(t, i))
                ASSERT_EQ(b.position_for_index(i, 20), a.position_for_index(i, 20)) << i;
            EXPECT_EQ(b.closest_index_for_position({ 95.f, 45.f }, 20),
                a.closest_index_for_position({ 95.f, 45.f }, 20));
            pieced->end_frame();
            whole->end_frame();
        }
    }
}

} // namespace
