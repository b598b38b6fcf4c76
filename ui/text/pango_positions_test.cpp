// The positions the Pango shaper keeps for every character boundary, asked of Pango itself: caret x and
// row from pango_layout_index_to_pos, the grapheme under a point from pango_layout_xy_to_index, on a table
// of texts.

#include <ui/text/pango_shaper.hpp>
#include <ui/text/shaper.hpp>
#include <ui/text/utf.hpp>

#include <cairo.h>
#include <pango/pango.h>
#include <pango/pangocairo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ui;

std::vector<TextRun> one_run(std::string_view t, std::string family = "DejaVu Sans")
{
    TextRun r;
    r.len = t.size();
    r.family = std::move(family);
    return { r };
}

std::string repeat(std::string_view s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Base64-like text with no break opportunity.
std::string unbreakable(std::size_t n)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        out += alphabet[(seed >> 16) % 64];
    }
    return out;
}

struct Case {
    char const* what;
    std::string text;
    std::optional<float> wrap;
    std::string family = "DejaVu Sans";
    bool left_to_right = true; // hit-testing is compared only where x grows with the index
};

std::vector<Case> cases()
{
    std::string prose = repeat("The quick brown fox jumps over the lazy dog, and keeps going. ", 12);
    return {
        { "ASCII", "Hello, world: 0123456789 ~!@#$%^&*()", std::nullopt },
        { "ASCII in Inter, kerned", "AVATAR Type WAVE To fly, office", std::nullopt, "Inter" },
        { "combining marks", "e\xCC\x81le\xCC\x80ve a\xCC\x88 n\xCC\x83o o\xCC\x81\xCC\x82", std::nullopt },
        { "emoji",
            "ok \xF0\x9F\x98\x80 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD "
            "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"
            "\xE2\x80\x8D\xF0\x9F\x91\xA7 \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 done",
            std::nullopt },
        { "right to left", "abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D def",
            std::nullopt, "DejaVu Sans", false },
        { "Arabic",
            "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 "
            "\xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85",
            std::nullopt, "DejaVu Sans", false },
        { "tabs", "a\tbb\tccc\td\t\te", std::nullopt },
        { "a long unbreakable word", "see " + unbreakable(3000) + " end", 240.f },
        { "a wrapped paragraph", prose, 180.f },
        { "a wrapped paragraph with marks and emoji",
            repeat("caf\xC3\xA9 e\xCC\x81t\xC3\xA9 \xF0\x9F\x98\x80 na\xC3\xAFve words ", 20), 150.f },
        { "CJK wrapped", repeat("\xE4\xB8\xAD\xE6\x96\x87\xE6\x8E\x92\xE7\x89\x88", 30), 120.f },
    };
}

// Each line's logical rectangle in layout coordinates, in Pango units.
std::vector<PangoRectangle> line_rects(PangoLayout* layout)
{
    std::vector<PangoRectangle> out;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        PangoRectangle r;
        pango_layout_iter_get_line_extents(it, nullptr, &r);
        out.push_back(r);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return out;
}

std::size_t line_at(std::vector<PangoRectangle> const& lines, int y)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (y >= lines[i].y && y < lines[i].y + lines[i].height)
            return i;
    return lines.size() - 1;
}

constexpr float line_height = 20;

TEST(PangoPositions, EveryBoundaryIsWherePangoPutsIt)
{
    for (auto const& c : cases()) {
        SCOPED_TRACE(c.what);
        // A text system of its own: one that shaped a text in the same run lays this one out in its item.
        auto ts = make_pango_text_system();
        auto lines = ts->shape_text(c.text, 16, one_run(c.text, c.family), c.wrap);
        ASSERT_EQ(lines.size(), 1u);
        auto const& line = lines[0];
        PangoLayout* layout = pango_layout_of(*line.rows());
        ASSERT_NE(layout, nullptr);
        auto rects = line_rects(layout);
        ASSERT_EQ(rects.size(), line.row_count());
        if (c.wrap) {
            EXPECT_GT(line.row_count(), 1u);
        }
        for (std::size_t b = 0;; b = utf8_next(c.text, b)) {
            SCOPED_TRACE(b);
            PangoRectangle pos;
            pango_layout_index_to_pos(layout, int(b), &pos);
            std::size_t row = line_at(rects, pos.y);
            auto ours = line.position_for_index(b, line_height);
            ASSERT_TRUE(ours);
            EXPECT_EQ(ours->y, float(row) * line_height);
            EXPECT_NEAR(ours->x, float(pos.x - rects[row].x) / PANGO_SCALE, 1e-3);
            if (b == c.text.size())
                break;
        }
    }
}

// Pango's own point-to-index gives the grapheme under a point; the nearest caret position is that grapheme's
// start or end, whichever is nearer (for a one-character grapheme, what Pango's trailing flag says).
TEST(PangoPositions, HitTestingFindsTheGraphemePangoFinds)
{
    for (auto const& c : cases()) {
        if (!c.left_to_right)
            continue;
        SCOPED_TRACE(c.what);
        // A text system of its own: one that shaped a text in the same run lays this one out in its item.
        auto ts = make_pango_text_system();
        auto lines = ts->shape_text(c.text, 16, one_run(c.text, c.family), c.wrap);
        auto const& line = lines[0];
        PangoLayout* layout = pango_layout_of(*line.rows());
        ASSERT_NE(layout, nullptr);
        auto rects = line_rects(layout);
        int n_attrs = 0;
        PangoLogAttr const* attrs = pango_layout_get_log_attrs_readonly(layout, &n_attrs);
        // The next cursor position after a byte offset.
        auto next_grapheme = [&](std::size_t b) {
            std::size_t chars = char_count(std::string_view(c.text).substr(0, b));
            do
                b = utf8_next(c.text, b), ++chars;
            while (b < c.text.size() && int(chars) < n_attrs && !attrs[chars].is_cursor_position);
            return b;
        };
        auto const& rows = line.rows()->rows;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            bool last_row = r + 1 == rows.size();
            float y = (float(r) + 0.5f) * line_height;
            float py = float(rects[r].y + rects[r].height / 2);
            // Points across the row, short of a wrapped row's last character (End keeps the caret on
            // the row there, where Pango gives the next row's start).
            float end = last_row || rows[r].clusters.empty() ? rows[r].width : rows[r].clusters.back().x;
            for (float x = 0.37f; x < end; x += 1.31f) {
                SCOPED_TRACE(::testing::Message() << "row " << r << " x " << x);
                int index = 0, trailing = 0;
                pango_layout_xy_to_index(
                    layout, int(std::lround(x * PANGO_SCALE)) + rects[r].x, int(py), &index, &trailing);
                std::size_t g0 = std::size_t(index), g1 = next_grapheme(g0);
                float x0 = line.position_for_index(g0, line_height)->x;
                float x1 = line.position_for_index(g1, line_height)->x;
                // Too near an edge or a middle to tell apart from rounding.
                if (std::abs(x - x0) < 0.01f || std::abs(x - x1) < 0.01f
                    || std::abs(x - (x0 + x1) / 2) < 0.01f)
                    continue;
                auto exact = line.index_for_position({ x, y }, line_height);
                ASSERT_TRUE(exact);
                EXPECT_EQ(*exact, g0);
                std::size_t closest = line.closest_index_for_position({ x, y }, line_height);
                EXPECT_EQ(closest, x - x0 < x1 - x ? g0 : g1);
                if (g1 == utf8_next(c.text, g0)) {
                    EXPECT_EQ(closest, trailing ? g1 : g0);
                }
            }
        }
    }
}

// A long line laid out in pieces wraps where the whole line wraps, and every boundary sits where it sits in
// the whole line's layout.
TEST(PangoPositions, ALineInPiecesWrapsAsTheWholeLine)
{
    auto whole = make_pango_text_system();
    whole->set_piece_bytes(std::size_t(1) << 30);
    auto pieced = make_pango_text_system();
    pieced->set_piece_bytes(256);
    Case const long_cases[] = {
        { "prose", repeat("The quick brown fox jumps over the lazy dog, and keeps going. ", 40), 180.f },
        { "one unbreakable word", unbreakable(3000), 240.f },
        { "words with marks and emoji",
            repeat("caf\xC3\xA9 e\xCC\x81t\xC3\xA9 \xF0\x9F\x98\x80 na\xC3\xAFve words ", 60), 150.f },
        { "CJK", repeat("\xE4\xB8\xAD\xE6\x96\x87\xE6\x8E\x92\xE7\x89\x88", 200), 120.f },
        { "short and long words", repeat("a " + unbreakable(700) + " bb ccc ", 4), 200.f },
    };
    for (auto const& c : long_cases) {
        SCOPED_TRACE(c.what);
        auto runs = one_run(c.text, c.family);
        auto a = whole->shape_text(c.text, 16, runs, c.wrap)[0];
        auto b = pieced->shape_text(c.text, 16, runs, c.wrap)[0];
        ASSERT_NE(pango_layout_of(*a.rows()), nullptr);
        ASSERT_EQ(pango_layout_of(*b.rows()), nullptr) << "laid out in pieces";
        EXPECT_EQ(b.wrap_boundaries(), a.wrap_boundaries());
        EXPECT_EQ(b.size(line_height), a.size(line_height));
        for (std::size_t i = 0;; i = utf8_next(c.text, i)) {
            auto pa = a.position_for_index(i, line_height), pb = b.position_for_index(i, line_height);
            ASSERT_TRUE(pa && pb);
            ASSERT_EQ(pb->y, pa->y) << i;
            ASSERT_NEAR(pb->x, pa->x, 0.01) << i;
            if (i == c.text.size())
                break;
        }
    }
}

// The rows of a laid-out line drawn into an image, its first row's top-left at `origin`: the pixels.
std::vector<unsigned char> drawn(WrappedLine const& line, Point origin)
{
    constexpr int w = 360, h = 240;
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    line.rows()->draw(cr, origin, line_height);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    auto const* data = cairo_image_surface_get_data(surface.get());
    return { data, data + std::size_t(cairo_image_surface_get_stride(surface.get())) * h };
}

// A long paragraph typed into (a key at a time, then a paste across pieces, then a cut across them), at its
// start, in its middle and at its end: after every edit it lays out as a fresh text system lays the same text
// out, row for row and position for position, and the rows around the edit draw the same pixels, though the
// edited layout took its pieces, rows and drawn rows from the one before.
TEST(PangoPositions, ATypedIntoLineLaysOutAndDrawsAsAFreshLayout)
{
    // Words drawn at random, so that no two rows read alike.
    auto words = [](std::vector<std::string> const& from, std::size_t bytes) {
        std::string out;
        for (std::uint32_t seed = 9; out.size() < bytes;) {
            seed = seed * 1103515245 + 12345;
            out += from[(seed >> 16) % from.size()];
        }
        return out;
    };
    Case const paragraphs[] = {
        { "prose, kerned",
            words({ "AVATAR ", "Type ", "WAVE ", "To ", "fly, ", "office ", "the ", "quick ", "brown ",
                      "fox ", "jumps. ", "over ", "lazy ", "dogs ", "a ", "of " },
                40000),
            300.f, "Inter" },
        { "CJK and emoji",
            words({ "\xE4\xB8\xAD", "\xE6\x96\x87", "\xE6\x8E\x92", "\xE7\x89\x88", "\xE3\x80\x82",
                      "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                      "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
                      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "text ",
                      " " },
                30000),
            260.f },
        { "words with marks and long unbreakable ones",
            words({ "caf\xC3\xA9 ", "e\xCC\x81t\xC3\xA9 ", "na\xC3\xAFve ", unbreakable(300) + " ", "word ",
                      "x " },
                30000),
            220.f },
        { "prose, unwrapped",
            words({ "The ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dogs. " }, 18000),
            std::nullopt },
    };
    struct Edit {
        std::size_t insert_bytes = 0; // of `typed`, at the caret
        std::size_t erase_bytes = 0; // before the caret, whole characters
    };
    std::string const typed = "a\xE4\xB8\xAD \xF0\x9F\x98\x80"
                              "b"
        + repeat("pasted words, ", 300);
    Edit const edits[]
        = { { 1, 0 }, { 4, 0 }, { 1, 0 }, { 4, 0 }, { 0, 4 }, { 3000, 0 }, { 0, 2500 }, { 0, 1 } };
    for (auto const& c : paragraphs)
        for (double where : { 0.0, 0.5, 1.0 }) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(where));
            auto ts = make_pango_text_system();
            std::string t = c.text;
            std::size_t caret = std::size_t(double(t.size()) * where);
            while (caret > 0 && caret < t.size() && (static_cast<unsigned char>(t[caret]) & 0xC0) == 0x80)
                --caret;
            auto first = ts->shape_text(t, 16, one_run(t, c.family), c.wrap)[0];
            ASSERT_EQ(pango_layout_of(*first.rows()), nullptr) << "laid out in pieces";
            (void)drawn(first, { 4, 0 });
            ts->end_frame();
            std::size_t done = 0;
            for (auto const& e : edits) {
                SCOPED_TRACE(::testing::Message() << "edit " << done++);
                if (e.insert_bytes) {
                    // The start of `typed`, ended on a character boundary.
                    std::size_t n = 0;
                    while (n < e.insert_bytes)
                        n = utf8_next(typed, n);
                    t.insert(caret, typed.substr(0, n));
                    caret += n;
                }
                for (std::size_t k = 0; k < e.erase_bytes && caret > 0;) {
                    std::size_t prev = utf8_prev(t, caret);
                    k += caret - prev;
                    t.erase(prev, caret - prev);
                    caret = prev;
                }
                auto runs = one_run(t, c.family);
                auto edited = ts->shape_text(t, 16, runs, c.wrap)[0];
                auto fresh = make_pango_text_system()->shape_text(t, 16, runs, c.wrap)[0];
                ASSERT_EQ(edited.wrap_boundaries(), fresh.wrap_boundaries());
                ASSERT_EQ(edited.size(line_height), fresh.size(line_height));
                for (std::size_t i = 0;; i = utf8_next(t, i)) {
                    ASSERT_EQ(
                        edited.position_for_index(i, line_height), fresh.position_for_index(i, line_height))
                        << "index " << i;
                    if (i == t.size())
                        break;
                }
                // The rows around the caret, drawn by the text system that drew the layouts before.
                auto at = *edited.position_for_index(caret, line_height);
                Point origin { 4 - std::max(0.f, at.x - 180), 100 - at.y };
                EXPECT_TRUE(drawn(edited, origin) == drawn(fresh, origin))
                    << "the rows around the edit draw alike";
                ts->end_frame();
            }
        }
}

// The metrics a font of the context's map gives the layouts against Pango's own, across the
// interface's fonts, weights and sizes, in two languages: the fields the layouts read alike, and the
// approximate widths left out, which shows the font's own metrics were given.
void expect_pango_metrics(PangoContext* context)
{
    for (char const* family : { "Inter", "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif" })
        for (int weight : { 400, 500, 600 })
            for (float size : { 9.f, 10.f, 11.5f, 12.5f, 13.f, 13.5f, 14.f, 15.f, 16.f, 21.f }) {
                SCOPED_TRACE(std::string(family) + " " + std::to_string(weight) + " " + std::to_string(size));
                PangoFontDescription* desc = pango_font_description_new();
                pango_font_description_set_family(desc, family);
                pango_font_description_set_weight(desc, PangoWeight(weight));
                pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
                PangoFont* font = pango_context_load_font(context, desc);
                pango_font_description_free(desc);
                ASSERT_NE(font, nullptr);
                for (PangoLanguage* language :
                    { pango_language_get_default(), pango_language_from_string("ar") }) {
                    PangoFontMetrics* given = pango_font_get_metrics(font, language);
                    PangoFontMetrics* pango = pango_own_font_metrics(font, language);
                    EXPECT_EQ(pango_font_metrics_get_approximate_char_width(given), 0);
                    EXPECT_GT(pango_font_metrics_get_approximate_char_width(pango), 0);
                    using Field = int (*)(PangoFontMetrics*);
                    for (Field field : { pango_font_metrics_get_ascent, pango_font_metrics_get_descent,
                             pango_font_metrics_get_height, pango_font_metrics_get_underline_position,
                             pango_font_metrics_get_underline_thickness,
                             pango_font_metrics_get_strikethrough_position,
                             pango_font_metrics_get_strikethrough_thickness })
                        EXPECT_EQ(field(given), field(pango));
                    pango_font_metrics_unref(given);
                    pango_font_metrics_unref(pango);
                }
                g_object_unref(font);
            }
}

// Fonts warmed on their own thread are handed to the next text system, which shapes and draws with them
// as a text system that looks its fonts up itself: the same positions, the same pixels, those of a first
// frame's font among them, whose glyphs another thread makes with cairo meanwhile.
TEST(PangoPositions, FontsWarmedAheadShapeAndDrawAsFontsLookedUpAtTheFirstText)
{
    std::vector<WarmFont> warm;
    for (std::string family : { "DejaVu Sans", "DejaVu Sans Mono" })
        for (float size : { 13.f, 16.f }) {
            TextRun run;
            run.family = family;
            warm.push_back({ run, size, family == "DejaVu Sans" });
        }
    warm_fonts(warm, "The quick brown fox 0123456789");
    auto warmed = make_pango_text_system();
    auto fresh = make_pango_text_system();
    struct Case {
        char const* what;
        std::string text;
        std::string family;
        float size;
    };
    Case const cases[] = {
        { "a warmed font and size", "Quick brown fox", "DejaVu Sans", 16 },
        { "a warmed font at a size not warmed", "jumps over the lazy dog", "DejaVu Sans", 21 },
        { "another warmed font", "fn main() { 42 }", "DejaVu Sans Mono", 13 },
        { "a font not warmed", "caf\xC3\xA9 na\xC3\xAFve", "DejaVu Serif", 15 },
    };
    auto font_map = [](WrappedLine const& line) {
        return pango_context_get_font_map(pango_layout_get_context(pango_layout_of(*line.rows())));
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto runs = one_run(c.text, c.family);
        auto a = warmed->shape_text(c.text, c.size, runs, std::nullopt)[0];
        auto b = fresh->shape_text(c.text, c.size, runs, std::nullopt)[0];
        EXPECT_NE(font_map(a), font_map(b)) << "the warmed fonts were handed over";
        EXPECT_EQ(font_map(b), pango_cairo_font_map_get_default());
        EXPECT_EQ(a.size(line_height), b.size(line_height));
        for (std::size_t i = 0;; i = utf8_next(c.text, i)) {
            auto pa = a.position_for_index(i, line_height), pb = b.position_for_index(i, line_height);
            ASSERT_TRUE(pa && pb);
            ASSERT_EQ(pa->x, pb->x) << i;
            if (i == c.text.size())
                break;
        }
        auto pixels = [&](WrappedLine const& line) {
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 40);
            cairo_t* cr = cairo_create(s);
            line.rows()->draw(cr, { 2, 4 }, line_height);
            cairo_destroy(cr);
            cairo_surface_flush(s);
            auto* data = cairo_image_surface_get_data(s);
            std::string out(
                reinterpret_cast<char const*>(data), std::size_t(cairo_image_surface_get_stride(s)) * 40);
            cairo_surface_destroy(s);
            return out;
        };
        auto drawn = pixels(a);
        EXPECT_NE(drawn.find_first_not_of('\0'), std::string::npos) << "something was drawn";
        EXPECT_TRUE(drawn == pixels(b)) << "the same pixels";
    }
    // The warmed fonts' metrics, which the layouts read line heights and the places of lines under and
    // through text from, are Pango's own, without the approximate widths nothing here reads.
    expect_pango_metrics(pango_layout_get_context(
        pango_layout_of(*warmed->shape_text("a", 13, one_run("a"), std::nullopt)[0].rows())));
}

} // namespace

namespace {

// A line's glyphs as Pango keeps them: each glyph, its place and its cluster.
std::string glyphs_text(ShapedRows const& rows)
{
    PangoGlyphString const* g = pango_glyphs_of(rows);
    if (!g)
        return "none";
    std::string out;
    for (int i = 0; i < g->num_glyphs; ++i) {
        auto const& x = g->glyphs[i];
        out += std::to_string(x.glyph) + "@" + std::to_string(g->log_clusters[i]) + ":"
            + std::to_string(x.geometry.width) + "," + std::to_string(x.geometry.x_offset) + ","
            + std::to_string(x.geometry.y_offset) + (x.attr.is_cluster_start ? "s" : "")
            + (x.attr.is_color ? "c" : "") + " ";
    }
    return out;
}

// A line shaped after edits against the same text shaped whole by a fresh text system: its glyphs,
// width and boundaries.
void expect_line_as_whole(ShapedLine const& typed, ShapedLine const& fresh)
{
    ASSERT_EQ(glyphs_text(*typed.rows()), glyphs_text(*fresh.rows()));
    EXPECT_EQ(typed.rows()->rows[0].width, fresh.rows()->rows[0].width);
    auto const &a = typed.rows()->rows[0].clusters, &b = fresh.rows()->rows[0].clusters;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k].index, b[k].index);
        ASSERT_EQ(a[k].x, b[k].x) << "boundary " << a[k].index;
        ASSERT_EQ(a[k].width, b[k].width) << "boundary " << a[k].index;
    }
}

std::vector<unsigned char> drawn_line(ShapedLine const& line, Hsla colour_behind)
{
    constexpr int w = 420, h = 40;
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    auto c = to_rgba(colour_behind);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_paint(cr);
    line.rows()->draw(cr, { 3.25f, 8 }, line_height);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    auto const* data = cairo_image_surface_get_data(surface.get());
    return { data, data + std::size_t(cairo_image_surface_get_stride(surface.get())) * h };
}

} // namespace

// A field typed into, a character at a time, then a paste, a deletion and more typing at its end, in its
// middle and at its start: each text, shaped by the text system that shaped the one before (in that line's
// item, where it would be itemised the same), has the glyphs, positions, breaks and pixels of the same text
// laid out whole by a fresh text system. Ligatures, kerning pairs, marks, another script, right-to-left
// text and emoji among the edits; those a line's item cannot take are laid out whole.
TEST(PangoPositions, ALineShapedInTheItemOfTheLineBeforeIsTheLineLaidOutWhole)
{
    struct Step {
        char const* insert = "";
        std::size_t erase = 0; // characters before the caret
    };
    std::vector<Step> const steps = { { "o" }, { "f" }, { "f" }, { "i" }, { "c" }, { "e" }, { " AV" },
        { "A fl" }, { "", 2 }, { "e\xCC\x81" }, { "T" }, { "o" }, { " ffi" }, { "", 1 }, { "Wa" },
        { "\xCE\xB1\xCE\xB2" }, { "", 2 }, { " \xD7\xA9\xD7\x9C" }, { "", 3 }, { " \xF0\x9F\x98\x80" },
        { "", 2 }, { "\xD0\xB6" }, { "", 1 }, { " 12:30" }, { "", 6 }, { " yes" } };
    int in_item = 0;
    for (char const* family : { "Inter", "DejaVu Sans" })
        for (double where : { 1.0, 0.5, 0.0 }) {
            SCOPED_TRACE(std::string(family) + " at " + std::to_string(where));
            auto ts = make_pango_text_system();
            std::string t = "AVATAR fly";
            std::size_t caret = std::size_t(double(t.size()) * where);
            TextRun run;
            run.family = family;
            run.color = rgb(0x1f2937);
            // A label shaped beside the field each frame, as a window shapes other texts.
            std::string label = "key";
            std::size_t step = 0;
            for (auto const& s : steps) {
                SCOPED_TRACE(::testing::Message() << "step " << step++);
                t.insert(caret, s.insert);
                caret += std::strlen(s.insert);
                for (std::size_t k = 0; k < s.erase && caret > 0; ++k) {
                    std::size_t prev = utf8_prev(t, caret);
                    t.erase(prev, caret - prev);
                    caret = prev;
                }
                label += std::to_string(step % 10);
                TextRun lr = run;
                lr.len = label.size();
                (void)ts->shape_line(label, 13, std::span(&lr, 1));
                run.len = t.size();
                auto typed = ts->shape_line(t, 16, std::span(&run, 1));
                auto fresh = make_pango_text_system()->shape_line(t, 16, std::span(&run, 1));
                ts->end_frame();
                if (!pango_layout_of(*typed.rows()))
                    ++in_item;
                auto const& a = *typed.rows();
                auto const& b = *fresh.rows();
                ASSERT_EQ(glyphs_text(a), glyphs_text(b));
                ASSERT_EQ(a.rows.size(), b.rows.size());
                EXPECT_EQ(a.rows[0].width, b.rows[0].width);
                EXPECT_EQ(a.rows[0].ascent, b.rows[0].ascent);
                EXPECT_EQ(a.rows[0].height, b.rows[0].height);
                EXPECT_EQ(a.rows[0].ordered, b.rows[0].ordered);
                ASSERT_EQ(a.rows[0].clusters.size(), b.rows[0].clusters.size());
                for (std::size_t k = 0; k < a.rows[0].clusters.size(); ++k) {
                    auto ca = a.rows[0].clusters[k], cb = b.rows[0].clusters[k];
                    EXPECT_EQ(ca.index, cb.index);
                    EXPECT_EQ(ca.x, cb.x) << "boundary " << ca.index;
                    EXPECT_EQ(ca.width, cb.width) << "boundary " << ca.index;
                }
                EXPECT_EQ(a.breaks, b.breaks);
                EXPECT_TRUE(drawn_line(typed, white()) == drawn_line(fresh, white()));
                EXPECT_TRUE(drawn_line(typed, hsla(0.6f, 0.5f, 0.3f, 0.5f))
                    == drawn_line(fresh, hsla(0.6f, 0.5f, 0.3f, 0.5f)));
            }
        }
    EXPECT_GT(in_item, 60) << "most edits shaped in the line's item";
}

// A field typed into lets its last line go each frame, and the next line shaped in the same item takes that
// line's glyph string and item copy again: what it takes holds nothing of the line before, each line having
// the glyphs, boundaries, breaks and pixels of the same text laid out by a fresh text system.
TEST(PangoPositions, ALineMadeInTheRoomOfALineLetGoIsTheLineLaidOutWhole)
{
    auto ts = make_pango_text_system();
    TextRun run;
    run.family = "Inter";
    run.color = rgb(0x1f2937);
    // Longer than a short text kept some frames unused: each frame's end lets the line before go.
    std::string t = "A line typed into, longer than the texts kept a while unused: AV";
    std::vector<PangoGlyphString const*> seen;
    int taken_again = 0;
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(::testing::Message() << "\"" << t << "\"");
        t += i % 5 == 4 ? " " : std::string(1, "Tofiyaw"[i % 7]);
        run.len = t.size();
        {
            auto typed = ts->shape_line(t, 16, std::span(&run, 1));
            auto fresh = make_pango_text_system()->shape_line(t, 16, std::span(&run, 1));
            expect_line_as_whole(typed, fresh);
            if (testing::Test::HasFatalFailure())
                return;
            ASSERT_EQ(typed.rows()->breaks, fresh.rows()->breaks);
            EXPECT_TRUE(drawn_line(typed, white()) == drawn_line(fresh, white()));
            auto const* g = pango_glyphs_of(*typed.rows());
            taken_again += std::find(seen.begin(), seen.end(), g) != seen.end();
            seen.push_back(g);
        }
        ts->end_frame();
    }
    EXPECT_GT(taken_again, 12) << "most lines made in the glyph string of a line let go";
}

// Lines typed a character at a time, with a backspace and a character put in their middle: a line shaped
// from the last point HarfBuzz lets a run be cut and joined before the edit, the glyphs before it kept
// from the line before, has the glyphs, boundaries and break flags of the same line laid out whole by a fresh
// text system. Kerning pairs, ligature candidates, digits and forms that change with the character after them
// (3x4, "(H"), runs of spaces and a line of one word among the lines.
TEST(PangoPositions, ALineShapedAgainFromBeforeItsEditHasTheGlyphsOfTheWholeLine)
{
    struct Line {
        char const* text;
        std::size_t middle; // where a character is put once the line is typed
    };
    std::vector<Line> const lines = { { "AVATAR Type WAVE To fly, Yo LT office", 9 },
        { "affine effigy baffle ffi fl ff waffle", 14 }, { "12:30 1,000.75 2024-06-01 3x4 (Hi) a->b", 6 },
        { "a  b   c    d  AV  To", 4 }, { "abcdefghabcdefghabcdefghaffirm", 5 } };
    for (char const* family : { "Inter", "DejaVu Sans", "DejaVu Sans Mono" }) {
        // One text system for all of them: past a font's first lines its whole lines are not checked.
        auto ts = make_pango_text_system();
        for (auto const& line : lines) {
            SCOPED_TRACE(std::string(family) + ": " + line.text);
            int from_before = 0, steps = 0;
            TextRun run;
            run.family = family;
            run.color = rgb(0x1f2937);
            std::string t;
            auto check = [&](char const* what) {
                SCOPED_TRACE(::testing::Message() << what << " \"" << t << "\"");
                run.len = t.size();
                auto typed = ts->shape_line(t, 16, std::span(&run, 1));
                auto fresh = make_pango_text_system()->shape_line(t, 16, std::span(&run, 1));
                ts->end_frame();
                ++steps;
                if (auto from = pango_shaped_from(*typed.rows()); from && *from > 0)
                    ++from_before;
                // The boundaries, those before the edit taken from the line before, and their break flags.
                expect_line_as_whole(typed, fresh);
                if (testing::Test::HasFatalFailure())
                    return;
                ASSERT_EQ(typed.rows()->breaks, fresh.rows()->breaks);
            };
            for (char const* c = line.text; *c; ++c) {
                t += *c;
                check("typed");
            }
            t.pop_back();
            check("a backspace");
            t.insert(line.middle, "f");
            check("put in the middle");
            t += "fi";
            check("typed after");
            // Inter kerns its letters, so a word of it is cut only at its start.
            bool one_word = std::strchr(line.text, ' ') == nullptr;
            if (!one_word || std::string_view(family) == "DejaVu Sans Mono") {
                EXPECT_GT(from_before, steps / 2) << "most of the line shaped from before its edits";
            }
        }
    }
}

// The end of a line typed into is shaped again from the glyph before the edit, and where the same few
// characters ended a line before, taken as they were shaped then: kerned pairs typed again after other
// characters (AV after W, after a space, after AV), backspaced and typed again, digits and punctuation,
// each step with the glyphs, boundaries and widths of the line laid out whole by a fresh text system.
TEST(PangoPositions, PairsTypedAgainAfterOtherCharactersHaveTheGlyphsOfTheWholeLine)
{
    struct Line {
        char const* text;
        char const* retyped; // typed once the line is, after a backspace for each of its characters
    };
    Line const lines[]
        = { { "WAVE AV AVAVA To Yo To WAVE", "AVE" }, { "Type Tomato LTA PA VA Wo Te Yo", "oT" },
              { "abcdefghabcdefghabcdefgh", "gha" }, { "1,000.75 11 1.1 7/7 7.7 r, r. y. V. T,", "7." } };
    for (char const* family : { "Inter", "DejaVu Sans" }) {
        auto ts = make_pango_text_system();
        TextRun run;
        run.family = family;
        run.color = rgb(0x1f2937);
        for (auto const& line : lines) {
            SCOPED_TRACE(std::string(family) + ": " + line.text);
            std::string t;
            auto check = [&] {
                SCOPED_TRACE("\"" + t + "\"");
                run.len = t.size();
                auto typed = ts->shape_line(t, 16, std::span(&run, 1));
                auto fresh = make_pango_text_system()->shape_line(t, 16, std::span(&run, 1));
                ts->end_frame();
                expect_line_as_whole(typed, fresh);
            };
            for (char const* c = line.text; *c; ++c) {
                t += *c;
                check();
            }
            for (int pass = 0; pass < 2; ++pass) {
                for (std::size_t i = 0; i < std::strlen(line.retyped); ++i) {
                    t.pop_back();
                    check();
                }
                for (char const* c = line.retyped; *c; ++c) {
                    t += *c;
                    check();
                }
            }
        }
    }
}

namespace {

// Rows drawn at `scale` under a clip from x0 to x1 and y0 to y1 (user space), by the rows themselves or,
// where `pango` is set, by Pango's renderer from the layout they were laid out in, each line whole where the
// rows put it: the pixels.
std::vector<unsigned char> drawn_under(ShapedRows const& rows, double scale, double x0, double x1,
    double y0 = 0, double y1 = 60, PangoLayout* pango = nullptr)
{
    int const w = int(440 * scale), h = int(60 * scale);
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    Point const origin { 3.25f, 8 };
    if (!pango)
        rows.draw(cr, origin, line_height);
    else {
        // Where the rows put each line: as ShapedRows::draw puts them.
        std::size_t i = 0;
        for (GSList* l = pango_layout_get_lines_readonly(pango); l; l = l->next, ++i) {
            auto const& row = rows.rows[i];
            double left = origin.x + row.x_offset;
            double baseline
                = origin.y + double(i) * line_height + (line_height - row.height) / 2 + row.ascent;
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, left, baseline);
            pango_cairo_show_layout_line(cr, static_cast<PangoLayoutLine*>(l->data));
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    auto const* data = cairo_image_surface_get_data(surface.get());
    return { data, data + std::size_t(cairo_image_surface_get_stride(surface.get())) * std::size_t(h) };
}

} // namespace

// Rows draw only the glyphs that can reach the clip: under a clip a few pixels wide (a typed character's
// damage) at every place along a line, and under bands across it, at two scales, a line shaped in the item
// of the line before, the same line laid out whole and a paragraph wrapped over rows have the pixels Pango's
// renderer draws of the layout's lines whole. Kerned pairs whose glyphs overlap, an italic's overhangs,
// ligatures and marks among them.
TEST(PangoPositions, RowsDrawnUnderANarrowClipHaveThePixelsOfTheLinesDrawnWhole)
{
    struct Font {
        char const* family;
        int weight;
        FontStyle style;
    };
    Font const fonts[] = { { "Inter", 400, FontStyle::Normal }, { "DejaVu Serif", 700, FontStyle::Italic },
        { "DejaVu Sans Mono", 400, FontStyle::Normal } };
    char const* const lines[] = { "AVATAR Type WAVE To fly, Yo LT office ffi",
        "affine (Hi) 12:30 a->b e\xCC\x81t\xC3\xA9 jjj fff", "abcdefghabcdefghabcdefghabcdefgh" };
    int narrow = 0;
    auto under_clips = [&](ShapedRows const& ours, ShapedRows const& laid_out, float width, float height) {
        PangoLayout* layout = pango_layout_of(laid_out);
        ASSERT_NE(layout, nullptr);
        for (double scale : { 1.0, 2.0 }) {
            for (double clip : { 0.75, 3.0, 9.5 })
                for (double x0 = -2; x0 < width + 8; x0 += 1.25) {
                    SCOPED_TRACE(::testing::Message() << "scale " << scale << " clip " << x0 << "+" << clip);
                    auto pango = drawn_under(laid_out, scale, x0, x0 + clip, 0, 60, layout);
                    ASSERT_TRUE(drawn_under(ours, scale, x0, x0 + clip) == pango);
                    ASSERT_TRUE(drawn_under(laid_out, scale, x0, x0 + clip) == pango);
                    ++narrow;
                }
            // Bands across the rows, above, through and below their glyphs.
            for (double y0 = -1; y0 < height + 10; y0 += 1.25) {
                SCOPED_TRACE(::testing::Message() << "scale " << scale << " band " << y0);
                auto pango = drawn_under(laid_out, scale, 0, 440, y0, y0 + 2.5, layout);
                ASSERT_TRUE(drawn_under(ours, scale, 0, 440, y0, y0 + 2.5) == pango);
                ASSERT_TRUE(drawn_under(laid_out, scale, 0, 440, y0, y0 + 2.5) == pango);
            }
        }
        EXPECT_TRUE(drawn_under(ours, 1, 0, 440) == drawn_under(laid_out, 1, 0, 440, 0, 60, layout));
    };
    for (auto const& f : fonts)
        for (std::string line : lines) {
            SCOPED_TRACE(std::string(f.family) + ": " + line);
            TextRun run;
            run.family = f.family;
            run.weight = f.weight;
            run.style = f.style;
            run.color = rgb(0x1f2937);
            auto ts = make_pango_text_system();
            std::string before = line.substr(0, line.size() - 1);
            run.len = before.size();
            (void)ts->shape_line(before, 16, std::span(&run, 1));
            ts->end_frame();
            run.len = line.size();
            auto typed = ts->shape_line(line, 16, std::span(&run, 1));
            ASSERT_EQ(pango_layout_of(*typed.rows()), nullptr) << "shaped in the item of the line before";
            auto fresh = make_pango_text_system()->shape_line(line, 16, std::span(&run, 1));
            under_clips(*typed.rows(), *fresh.rows(), typed.rows()->rows[0].width, line_height);
            // The line wrapped over rows, in a colour with alpha.
            run.color = hsla(0.6f, 0.5f, 0.3f, 0.7f);
            auto wrapped = make_pango_text_system()->shape_text(line, 16, std::span(&run, 1), 150.f)[0];
            ASSERT_GT(wrapped.rows()->rows.size(), 1u);
            under_clips(
                *wrapped.rows(), *wrapped.rows(), 150, float(wrapped.rows()->rows.size()) * line_height);
        }
    EXPECT_GT(narrow, 1000);
}
