#include <ui/text/log_attrs.hpp>
#include <ui/text/pango_shaper.hpp>
#include <ui/text/reshaper.hpp>
#include <ui/text/shaper.hpp>
#include <ui/text/utf.hpp>

#include <ui/lru_cache.hpp>
#include <ui/thread_priority.hpp>

#include <base/late_library.hpp>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// Pango's own metrics of a font of fontconfig's, before its first reading adds the approximate
// widths: exported by pangoft2, which declares it only to its own backends.
extern "C" PangoFontMetrics* pango_fc_font_create_base_metrics_for_context(PangoFcFont*, PangoContext*);

namespace ui {

namespace {

    template<typename T> struct GDeleter {
        void operator()(T* p) const { g_object_unref(p); }
    };

    guint16 channel(float v)
    {
        return guint16(std::clamp(v, 0.f, 1.f) * 65535.f + 0.5f);
    }

    void add_color(PangoAttrList* list, Hsla c, guint start, guint end, bool background)
    {
        auto rgba = to_rgba(c);
        PangoAttribute* a = background
            ? pango_attr_background_new(channel(rgba.r), channel(rgba.g), channel(rgba.b))
            : pango_attr_foreground_new(channel(rgba.r), channel(rgba.g), channel(rgba.b));
        a->start_index = start;
        a->end_index = end;
        pango_attr_list_insert(list, a);
        PangoAttribute* alpha = background ? pango_attr_background_alpha_new(channel(rgba.a))
                                           : pango_attr_foreground_alpha_new(channel(rgba.a));
        alpha->start_index = start;
        alpha->end_index = end;
        pango_attr_list_insert(list, alpha);
    }

    void insert(PangoAttrList* list, PangoAttribute* a, guint start, guint end)
    {
        a->start_index = start;
        a->end_index = end;
        pango_attr_list_insert(list, a);
    }

    // The font a run is drawn in; the caller frees it.
    PangoFontDescription* description_of(TextRun const& r, float font_size)
    {
        PangoFontDescription* desc = pango_font_description_new();
        pango_font_description_set_family(desc, r.family.c_str());
        pango_font_description_set_absolute_size(desc, double(font_size) * PANGO_SCALE);
        pango_font_description_set_weight(desc, PangoWeight(r.weight));
        pango_font_description_set_style(
            desc, r.style == FontStyle::Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        return desc;
    }

    // The runs as Pango attributes of a layout of `len` bytes.
    void set_attributes(PangoLayout* layout, std::span<TextRun const> runs, float font_size, std::size_t len)
    {
        PangoAttrList* attrs = pango_attr_list_new();
        guint pos = 0;
        for (auto const& r : runs) {
            guint end = guint(pos + r.len);
            PangoFontDescription* desc = description_of(r, font_size);
            insert(attrs, pango_attr_font_desc_new(desc), pos, end);
            pango_font_description_free(desc);
            add_color(attrs, r.color, pos, end, false);
            if (r.background)
                add_color(attrs, *r.background, pos, end, true);
            if (r.underline) {
                insert(attrs,
                    pango_attr_underline_new(
                        r.underline->wavy ? PANGO_UNDERLINE_ERROR : PANGO_UNDERLINE_SINGLE),
                    pos, end);
                auto c = to_rgba(r.underline->color.value_or(r.color));
                insert(attrs, pango_attr_underline_color_new(channel(c.r), channel(c.g), channel(c.b)), pos,
                    end);
            }
            if (r.strikethrough) {
                insert(attrs, pango_attr_strikethrough_new(true), pos, end);
                auto c = to_rgba(r.strikethrough->color.value_or(r.color));
                insert(attrs, pango_attr_strikethrough_color_new(channel(c.r), channel(c.g), channel(c.b)),
                    pos, end);
            }
            pos = end;
        }
        // A word broken at the width gets no hyphen: the break offsets are character boundaries of the
        // text.
        insert(attrs, pango_attr_insert_hyphens_new(false), 0, guint(len));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }

    // The x Pango's index-to-x gives each character boundary of a line (the leading edge; a boundary inside
    // a grapheme at its grapheme's), found in one pass over the line's runs and glyphs where index-to-x walks
    // from the text's start for every call.
    class LineWalk {
    public:
        LineWalk(char const* text, PangoLogAttr const* attrs, int n_attrs)
            : m_text(text)
            , m_attrs(attrs)
            , m_n_attrs(n_attrs)
        {
        }

        struct Xs {
            std::size_t start = 0;
            std::vector<int> const* x = nullptr;
            // A boundary of ours inside one of Pango's characters (ill-formed bytes) takes its start's x.
            int at(std::size_t b) const { return (*x)[std::min(b - start, x->size() - 1)]; }
        };

        // A line starting at 0 whose boundaries before `byte` (a cluster's start and a cursor position, the
        // `chars`th character) are taken from elsewhere: they are not walked.
        void skip_to(std::size_t byte, std::size_t chars)
        {
            m_skip = byte;
            m_skip_char = chars;
        }

        // Lines are asked in order; `end` is where the next line starts.
        Xs line(PangoLayoutLine* line, std::size_t end)
        {
            std::size_t start = std::size_t(line->start_index);
            // Pango's characters from the line's start: their offsets into the log attributes.
            while (m_at < start) {
                m_at = std::size_t(glib_next_char(m_text + m_at) - m_text);
                ++m_char;
            }
            std::size_t len = end - start;
            m_char_at.assign(len + 1, -1);
            m_x.assign(len + 1, unset);
            int c = int(m_char);
            std::size_t b0 = start;
            if (m_skip > start)
                b0 = m_skip, c = int(m_skip_char);
            for (std::size_t b = b0; b <= end; ++c) {
                m_char_at[b - start] = c;
                if (b == end || m_text[b] == 0)
                    break;
                b = std::size_t(glib_next_char(m_text + b) - m_text);
            }
            int width = 0;
            for (GSList* l = line->runs; l; l = l->next) {
                auto* run = static_cast<PangoGlyphItem*>(l->data);
                walk_run(run, start, width);
                width += pango_glyph_string_get_width(run->glyphs);
            }
            // Outside every run (the line's end) is the line's width; a position that is no cursor
            // position takes the one before it, as Pango moves the index back to a grapheme's start.
            // Before the first byte walked nothing is set.
            int prev = 0;
            bool first = true;
            for (std::size_t i = b0 - start; i <= len; ++i) {
                if (m_char_at[i] < 0)
                    continue;
                bool in_run = m_x[i] != unset;
                if (!in_run)
                    m_x[i] = width;
                else if (!first && !cursor(m_char_at[i]))
                    m_x[i] = prev;
                prev = m_x[i];
                first = false;
            }
            for (std::size_t i = b0 - start + 1; i <= len; ++i)
                if (m_char_at[i] < 0)
                    m_x[i] = m_x[i - 1];
            return { start, &m_x };
        }

    private:
        static constexpr int unset = std::numeric_limits<int>::min();

        bool cursor(int char_offset) const
        {
            return char_offset < m_n_attrs && m_attrs[char_offset].is_cursor_position;
        }

        // One run: its clusters in logical order, each split among its cursor positions as
        // pango_glyph_string_index_to_x_full splits it (ligature carets where the font has them).
        void walk_run(PangoGlyphItem* run, std::size_t line_start, int run_x)
        {
            PangoItem* item = run->item;
            PangoGlyphString* glyphs = run->glyphs;
            int g = glyphs->num_glyphs;
            if (g == 0)
                return;
            bool rtl = item->analysis.level % 2;
            // Left to right, the glyphs' x at the end is the run's width.
            int total = 0;
            if (rtl)
                for (int i = 0; i < g; ++i)
                    total += glyphs->glyphs[i].geometry.width;
            // Glyphs in logical order: left to right, or from the right for right-to-left runs.
            int step = rtl ? -1 : 1;
            int i = rtl ? g - 1 : 0;
            int x = rtl ? total : 0;
            // The clusters before the first byte walked are stepped over, as split_cluster would leave them.
            if (!rtl)
                for (; i < g && std::size_t(item->offset + glyphs->log_clusters[i]) < m_skip; ++i)
                    x += glyphs->glyphs[i].geometry.width;
            while (i >= 0 && i < g) {
                int cluster = glyphs->log_clusters[i];
                int start_x = x, first_glyph = i, last_glyph = i;
                while (i >= 0 && i < g && glyphs->log_clusters[i] == cluster) {
                    x += rtl ? -glyphs->glyphs[i].geometry.width : glyphs->glyphs[i].geometry.width;
                    last_glyph = i;
                    i += step;
                }
                int end_index = i >= 0 && i < g ? glyphs->log_clusters[i] : item->length;
                int end_x = i >= 0 && i < g ? x : (rtl ? 0 : x);
                split_cluster(run, line_start, std::size_t(item->offset + cluster),
                    std::size_t(item->offset + end_index), start_x, end_x, std::min(first_glyph, last_glyph),
                    std::max(first_glyph, last_glyph), run_x);
            }
        }

        void split_cluster(PangoGlyphItem* run, std::size_t line_start, std::size_t from, std::size_t to,
            int start_x, int end_x, int glyph_lo, int glyph_hi, int run_x)
        {
            to = std::min(to, line_start + m_char_at.size() - 1);
            if (from < line_start || to <= from || from < m_skip)
                return;
            int chars = 0;
            for (std::size_t b = from; b < to; ++b)
                if (int c = m_char_at[b - line_start]; c >= 0 && cursor(c))
                    ++chars;
            int offset = 0;
            for (std::size_t b = from; b < to; ++b) {
                int c = m_char_at[b - line_start];
                if (c < 0)
                    continue;
                int x = start_x;
                if (chars > 0) {
                    x = ((chars - offset) * start_x + offset * end_x) / chars;
                    if (offset > 0 && offset < chars)
                        if (auto caret = ligature_caret(run, glyph_lo, glyph_hi, offset, start_x, end_x))
                            x = *caret;
                }
                m_x[b - line_start] = run_x + x;
                if (cursor(c))
                    ++offset;
            }
        }

        // A caret the font places inside a ligature: only for a cluster of one spacing glyph.
        static std::optional<int> ligature_caret(
            PangoGlyphItem* run, int lo, int hi, int offset, int start_x, int end_x)
        {
            PangoGlyphString* glyphs = run->glyphs;
            hb_font_t* font = pango_font_get_hb_font(run->item->analysis.font);
            if (!font)
                return std::nullopt;
            int glyph = lo;
            if (lo != hi) {
                hb_face_t* face = hb_font_get_face(font);
                glyph = -1;
                for (int i = lo; i <= hi; ++i)
                    if (hb_ot_layout_get_glyph_class(face, glyphs->glyphs[i].glyph)
                        != HB_OT_LAYOUT_GLYPH_CLASS_MARK) {
                        if (glyph != -1)
                            return std::nullopt;
                        glyph = i;
                    }
                if (glyph == -1)
                    return std::nullopt;
            }
            bool rtl = run->item->analysis.level % 2;
            hb_position_t caret = 0;
            unsigned count = 1;
            unsigned carets
                = hb_ot_layout_get_ligature_carets(font, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR,
                    glyphs->glyphs[glyph].glyph, unsigned(offset - 1), &count, &caret);
            if (count == 0 || carets == 0)
                return std::nullopt;
            return (rtl ? end_x : start_x) + int(caret) + glyphs->glyphs[glyph].geometry.x_offset;
        }

        char const* m_text;
        PangoLogAttr const* m_attrs;
        int m_n_attrs;
        std::size_t m_at = 0; // a character boundary of Pango's text, at or before the current line
        std::size_t m_char = 0; // its character offset
        std::size_t m_skip = 0, m_skip_char = 0; // the first byte walked, and its character offset
        std::vector<int> m_char_at; // per byte of the line: Pango's character offset there, -1 inside one
        std::vector<int> m_x; // per byte of the line: the x at that boundary
    };

    // Each cluster's break flags from Pango's log attributes; a boundary of ours inside one of Pango's
    // characters (ill-formed bytes) breaks nowhere.
    // `kept`: the first flags, of the boundaries a line before had alike.
    void set_breaks(ShapedRows& rows, char const* text, std::size_t len, PangoLogAttr const* attrs,
        int n_attrs, std::span<std::uint8_t const> kept = {})
    {
        std::size_t at = 0;
        int c = 0;
        std::size_t clusters = 0;
        for (auto const& row : rows.rows)
            clusters += row.clusters.size();
        rows.breaks.reserve(rows.breaks.size() + clusters);
        rows.breaks.insert(rows.breaks.end(), kept.begin(), kept.end());
        std::size_t seen = 0;
        auto flag = [&](GlyphCluster const& g) {
            while (at < g.index && at < len) {
                at = std::size_t(glib_next_char(text + at) - text);
                ++c;
            }
            std::uint8_t f = 0;
            if (at == g.index && c < n_attrs) {
                auto const& a = attrs[c];
                f = std::uint8_t((a.is_line_break ? ShapedRows::word_break : 0)
                    | (a.is_char_break ? ShapedRows::char_break : 0)
                    | (a.is_white ? ShapedRows::white | ShapedRows::collapses : 0));
            }
            rows.breaks.push_back(f);
        };
        for (auto const& row : rows.rows) {
            // A kept boundary is the seen-th character: a row's own are stepped over at once.
            if (auto const& own = row.clusters.own(); seen < kept.size() && !own.empty()) {
                std::size_t skip = std::min(kept.size() - seen, own.size());
                at = own[skip - 1].index, c = int(seen + skip - 1);
                seen += skip;
                for (std::size_t k = skip; k < own.size(); ++k)
                    flag(own[k]);
                continue;
            }
            row.clusters.for_each([&](GlyphCluster const& g) {
                if (seen < kept.size()) {
                    at = g.index, c = int(seen++);
                    return;
                }
                flag(g);
            });
        }
    }

    // How far each glyph of a font inks from its origin (cairo's extents, in the font's user space), asked
    // once per glyph: a line is drawn only where its glyphs can reach the clip.
    class GlyphInk {
    public:
        struct Ink {
            float left = 0, right = 0, top = 0, bottom = 0;
        };

        GlyphInk() = default;
        GlyphInk(GlyphInk const&) = delete;
        GlyphInk& operator=(GlyphInk const&) = delete;
        ~GlyphInk()
        {
            for (auto& f : m_fonts)
                g_object_unref(f.font);
        }

    private:
        struct Font {
            PangoFont* font = nullptr; // a reference of its own, so that the pointer stays its
            std::vector<Ink> ink;
            std::vector<bool> known;
        };

    public:
        // The glyphs of one font: a row's are asked for in one font, looked up once.
        class Of {
        public:
            explicit Of(Font& f)
                : m_f(f)
            {
            }
            Ink operator()(cairo_scaled_font_t* scaled, PangoGlyph glyph) const
            {
                Font& f = m_f;
                if (glyph >= f.ink.size()) {
                    f.ink.resize(std::size_t(glyph) + 1);
                    f.known.resize(std::size_t(glyph) + 1);
                }
                if (!f.known[glyph]) {
                    cairo_glyph_t g { glyph, 0, 0 };
                    cairo_text_extents_t e;
                    cairo_scaled_font_glyph_extents(scaled, &g, 1, &e);
                    f.ink[glyph] = { float(e.x_bearing), float(e.x_bearing + e.width), float(e.y_bearing),
                        float(e.y_bearing + e.height) };
                    f.known[glyph] = true;
                }
                return f.ink[glyph];
            }

        private:
            Font& m_f;
        };
        Of of(PangoFont* font) { return Of(font_of(font)); }

        std::vector<cairo_glyph_t> shown; // the glyphs of the row being drawn

    private:
        Font& font_of(PangoFont* font)
        {
            for (std::size_t i = 0; i < m_fonts.size(); ++i)
                if (m_fonts[i].font == font) {
                    if (i > 0)
                        std::swap(m_fonts[i], m_fonts[0]);
                    return m_fonts[0];
                }
            if (m_fonts.size() == max_fonts) {
                g_object_unref(m_fonts.back().font);
                m_fonts.pop_back();
            }
            m_fonts.insert(m_fonts.begin(), Font { static_cast<PangoFont*>(g_object_ref(font)), {}, {} });
            return m_fonts[0];
        }

        static constexpr std::size_t max_fonts = 16;
        std::vector<Font> m_fonts; // the last used first
    };

    struct ItemFree {
        void operator()(PangoItem* p) const { pango_item_free(p); }
    };
    struct GlyphsFree {
        void operator()(PangoGlyphString* p) const { pango_glyph_string_free(p); }
    };

    // The glyph strings and item copies of lines shaped in a line's item, let go and taken again: a field
    // typed into lets one line go and makes one each keystroke, and a string of the size it had keeps its
    // glyphs' room. An item is taken again by a line shaped in the item it was copied from. The lines may
    // be let go on another thread than the one that shapes.
    class Spares {
    public:
        using Item = std::unique_ptr<PangoItem, ItemFree>;
        using Glyphs = std::unique_ptr<PangoGlyphString, GlyphsFree>;

        void give(std::weak_ptr<void const> source, PangoItem const* of, Item item, Glyphs glyphs)
        {
            std::lock_guard lock(m_mutex);
            // Those of a line no longer held are never taken again.
            std::erase_if(m_items, [](Kept const& k) { return k.source.expired(); });
            if (item && !source.expired() && m_items.size() < kept)
                m_items.push_back({ std::move(source), of, std::move(item) });
            if (glyphs && glyphs->space <= kept_glyphs && m_glyphs.size() < kept)
                m_glyphs.push_back(std::move(glyphs));
        }
        // A copy of `of`, an item of the line `source` holds, as pango_item_copy makes it, but for its
        // offset, length and character count.
        Item item_like(std::shared_ptr<void const> const& source, PangoItem const* of)
        {
            {
                std::lock_guard lock(m_mutex);
                // Told by the owner's control block, which a weak pointer keeps: never another line's.
                for (auto it = m_items.begin(); it != m_items.end(); ++it)
                    if (it->of == of && !it->source.owner_before(source)
                        && !source.owner_before(it->source)) {
                        Item out = std::move(it->item);
                        m_items.erase(it);
                        return out;
                    }
            }
            return Item(pango_item_copy(const_cast<PangoItem*>(of)));
        }
        Glyphs glyphs()
        {
            {
                std::lock_guard lock(m_mutex);
                if (!m_glyphs.empty()) {
                    Glyphs out = std::move(m_glyphs.back());
                    m_glyphs.pop_back();
                    return out;
                }
            }
            return Glyphs(pango_glyph_string_new());
        }

    private:
        // A frame's end lets go of the lines of short texts some frames unused together.
        static constexpr std::size_t kept = 32;
        static constexpr int kept_glyphs = 2048; // the room of a string kept, at most
        struct Kept {
            std::weak_ptr<void const> source;
            PangoItem const* of = nullptr;
            Item item;
        };
        std::mutex m_mutex;
        std::vector<Kept> m_items;
        std::vector<Glyphs> m_glyphs;
    };

    // The layouts of texts drawn on one line (the rows of long lines laid out in pieces), kept while they
    // are drawn: a frame after a keystroke shapes only the rows whose text changed. And the ink of the
    // glyphs drawn.
    class DrawnLines {
    public:
        GlyphInk ink;
        Spares spares;

        PangoLayout* layout(
            PangoContext* context, std::string_view text, std::span<TextRun const> runs, float font_size)
        {
            std::uint32_t size_bits;
            std::memcpy(&size_bits, &font_size, sizeof size_bits);
            std::uint64_t key = text_hash(text, runs) ^ (std::uint64_t(size_bits) * 0x9e3779b97f4a7c15ull);
            if (auto* hit = m_cache.find(key); hit && hit->font_size == font_size && hit->text == text
                && hit->runs.size() == runs.size() && std::equal(runs.begin(), runs.end(), hit->runs.begin()))
                return hit->layout.get();
            Entry e { std::string(text), { runs.begin(), runs.end() }, font_size, {} };
            e.layout.reset(pango_layout_new(context));
            pango_layout_set_text(e.layout.get(), text.data(), int(text.size()));
            set_attributes(e.layout.get(), runs, font_size, text.size());
            // About what a shaped character holds: its glyph, its position and its attributes.
            std::size_t bytes = 1024 + 48 * text.size();
            return m_cache.insert(key, std::move(e), bytes).layout.get();
        }

    private:
        struct Entry {
            std::string text;
            std::vector<TextRun> runs;
            float font_size = 0;
            std::unique_ptr<PangoLayout, GDeleter<PangoLayout>> layout;
        };
        // A few screens of rows.
        LruCache<std::uint64_t, Entry> m_cache { std::size_t(4) << 20 };
    };

    // Set once any text is drawn: the font warming stops making glyphs then.
    std::atomic<bool> g_text_drawn = false;

    void note_drawn()
    {
        if (!g_text_drawn.load(std::memory_order_relaxed))
            g_text_drawn.store(true, std::memory_order_relaxed);
    }

    // Rows drawn with Pango's cairo renderer: clipping and the texts drawn on one line are common to a
    // line laid out by Pango and one shaped in the item of a line laid out before.
    class CairoRows : public ShapedRows {
    public:
        std::shared_ptr<DrawnLines> drawn; // the text system's, shared by the layouts it made

        std::optional<Clip> clip_of(void* cr_ptr) const override
        {
            double x0, y0, x1, y1;
            cairo_clip_extents(static_cast<cairo_t*>(cr_ptr), &x0, &y0, &x1, &y1);
            return Clip { float(x0), float(y0), float(x1), float(y1) };
        }

        void draw_text(
            void* cr_ptr, Point at, std::string_view text, std::span<TextRun const> runs) const override
        {
            note_drawn();
            auto* line = drawn->layout(context(), text, runs, font_size);
            auto* cr = static_cast<cairo_t*>(cr_ptr);
            cairo_move_to(cr, at.x, at.y);
            pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(line, 0));
        }

        void draw_rows(
            void* cr_ptr, Point origin, float line_height, std::size_t first, std::size_t last) const override
        {
            note_drawn();
            auto* cr = static_cast<cairo_t*>(cr_ptr);
            double x0, y0, x1, y1;
            cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
            // Glyphs overhang their line box; beyond this margin a row cannot touch the clip.
            double pad = std::max(double(line_height), double(font_size)) + 1;
            last = std::min({ last, rows.size(), drawable() });
            if (line_height > 0) {
                double from = std::floor((y0 - pad - origin.y) / line_height);
                double to = std::ceil((y1 + pad - origin.y) / line_height);
                first = std::max(first, std::size_t(std::clamp(from, 0.0, double(last))));
                last = std::min(last, std::size_t(std::clamp(to, 0.0, double(last))));
            }
            for (std::size_t i = first; i < last; ++i) {
                auto const& row = rows[i];
                double left = origin.x + row.x_offset;
                if (left + row.width + pad < x0 || left - pad > x1)
                    continue;
                // Half-leading: the glyphs sit centred in the line box.
                double baseline
                    = origin.y + double(i) * line_height + (line_height - row.height) / 2 + row.ascent;
                cairo_move_to(cr, left, baseline);
                double top = origin.y + double(i) * line_height;
                bool whole = left - pad >= x0 && left + row.width + pad <= x1 && top - pad >= y0
                    && top + line_height + pad <= y1;
                show_row(cr, i, { x0, y0, x1, y1, whole });
            }
        }

    protected:
        struct Box {
            double x0, y0, x1, y1;
            bool whole = false; // holds all the row can ink: every glyph is drawn
        };
        // The glyphs of `g` whose ink can reach the clip, each where Pango's renderer puts a glyph string
        // drawn from (base_x, base_y) (in doubles), and drawn in one call as it draws them, in the colour
        // given: a pixel of the clip is touched by the same glyphs, in the same order. Past their ink, a
        // margin for the pixel a glyph's position is rounded to and the pixel its antialiased edge reaches,
        // at the context's scale.
        // `reach`, where one is kept: the box of the string's ink from (base_x, base_y), made once a clip
        // cut it to nothing: a label beside a damage is not walked again each frame.
        using Ink = GlyphInk::Ink;
        void show_glyphs_near(cairo_t* cr, PangoFont* font, cairo_scaled_font_t* scaled,
            PangoGlyphString const* g, double base_x, double base_y, Box clip,
            std::optional<std::array<double, 4>> colour = std::nullopt,
            std::optional<Ink>* reach = nullptr) const
        {
            cairo_matrix_t m;
            cairo_get_matrix(cr, &m);
            double scale = std::min(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
            double margin = 1 + 2 / std::max(scale, 1e-3);
            if (reach && *reach && !clip.whole) {
                // A pixel past each glyph's own test, whose sums round otherwise.
                auto const& r = **reach;
                double slack = margin + 1;
                if (base_x + r.right + slack < clip.x0 || base_x + r.left - slack > clip.x1
                    || base_y + r.bottom + slack < clip.y0 || base_y + r.top - slack > clip.y1)
                    return;
            }
            auto& ink = drawn->ink;
            auto ink_of = ink.of(font);
            auto& shown = ink.shown;
            shown.clear();
            int x_position = 0;
            for (int i = 0; i < g->num_glyphs; ++i) {
                PangoGlyphInfo const& gi = g->glyphs[i];
                if (gi.glyph != PANGO_GLYPH_EMPTY) {
                    double cx = base_x + double(x_position + gi.geometry.x_offset) / PANGO_SCALE;
                    double cy = gi.geometry.y_offset == 0
                        ? base_y
                        : base_y + double(gi.geometry.y_offset) / PANGO_SCALE;
                    if (clip.whole)
                        shown.push_back({ gi.glyph, cx, cy });
                    else if (auto e = ink_of(scaled, gi.glyph); cx + e.right + margin >= clip.x0
                             && cx + e.left - margin <= clip.x1 && cy + e.bottom + margin >= clip.y0
                             && cy + e.top - margin <= clip.y1)
                        shown.push_back({ gi.glyph, cx, cy });
                }
                x_position += gi.geometry.width;
            }
            if (shown.empty()) {
                // Every glyph's ink was looked up.
                if (reach && !*reach && !clip.whole)
                    *reach = ink_box(g, scaled, ink_of);
                return;
            }
            cairo_save(cr);
            if (colour)
                cairo_set_source_rgba(cr, (*colour)[0], (*colour)[1], (*colour)[2], (*colour)[3]);
            cairo_set_scaled_font(cr, scaled);
            cairo_show_glyphs(cr, shown.data(), int(shown.size()));
            cairo_restore(cr);
        }

        // The box of a glyph string's ink from its origin, its glyphs placed as show_glyphs_near places them.
        static Ink ink_box(PangoGlyphString const* g, cairo_scaled_font_t* scaled, GlyphInk::Of const& ink_of)
        {
            Ink box { std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest() };
            int x_position = 0;
            for (int i = 0; i < g->num_glyphs; ++i) {
                PangoGlyphInfo const& gi = g->glyphs[i];
                if (gi.glyph != PANGO_GLYPH_EMPTY) {
                    float x = float(x_position + gi.geometry.x_offset) / PANGO_SCALE;
                    float y = float(gi.geometry.y_offset) / PANGO_SCALE;
                    auto e = ink_of(scaled, gi.glyph);
                    box = { std::min(box.left, x + e.left), std::max(box.right, x + e.right),
                        std::min(box.top, y + e.top), std::max(box.bottom, y + e.bottom) };
                }
                x_position += gi.geometry.width;
            }
            return box;
        }

        virtual PangoContext* context() const = 0;
        virtual std::size_t drawable() const = 0;
        // Row i at the current point; only what reaches the clip's extents need be drawn.
        virtual void show_row(cairo_t* cr, std::size_t i, Box clip) const = 0;
    };

    class PangoRows final : public CairoRows {
    public:
        std::unique_ptr<PangoLayout, GDeleter<PangoLayout>> layout;
        std::vector<PangoLayoutLine*> lines; // the layout's, one per row

    protected:
        PangoContext* context() const override { return pango_layout_get_context(layout.get()); }
        std::size_t drawable() const override { return lines.size(); }
        // A line of plain runs under a clip that cuts it draws as GlyphRows draws: each run's glyphs from
        // where Pango's renderer starts it, in its colour (see plain_run); any other is Pango's to draw.
        void show_row(cairo_t* cr, std::size_t i, Box clip) const override
        {
            PangoLayoutLine* line = lines[i];
            if (clip.whole || cairo_surface_has_show_text_glyphs(cairo_get_target(cr)) || !plain_line(i)) {
                pango_cairo_show_layout_line(cr, line);
                return;
            }
            double x, y;
            cairo_get_current_point(cr, &x, &y);
            int x_off = 0;
            std::size_t k = 0;
            for (GSList* l = line->runs; l; l = l->next) {
                auto* run = static_cast<PangoGlyphItem*>(l->data);
                PangoFont* font = run->item->analysis.font;
                std::array<double, 4> colour {};
                guint16 alpha = 0;
                for (GSList* a = run->item->analysis.extra_attrs; a; a = a->next) {
                    auto* attr = static_cast<PangoAttribute*>(a->data);
                    if (attr->klass->type == PANGO_ATTR_FOREGROUND) {
                        auto const& c = reinterpret_cast<PangoAttrColor*>(attr)->color;
                        colour = { c.red / 65535., c.green / 65535., c.blue / 65535., 1. };
                    } else if (attr->klass->type == PANGO_ATTR_FOREGROUND_ALPHA)
                        alpha = guint16(reinterpret_cast<PangoAttrInt*>(attr)->value);
                }
                if (alpha)
                    colour[3] = alpha / 65535.;
                show_glyphs_near(cr, font, pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font)),
                    run->glyphs, x + double(x_off) / PANGO_SCALE, y, clip, colour, reach_of(i, k++));
                x_off += pango_glyph_string_get_width(run->glyphs);
            }
        }

    private:
        // What a row's drawing under a cutting clip found of it, kept while the rows are: whether its runs
        // are all plain, and each run's ink.
        struct Seen {
            bool known = false, plain = false;
            std::vector<std::optional<Ink>> reach;
        };
        mutable std::vector<Seen> m_seen;

        Seen& seen(std::size_t i) const
        {
            if (m_seen.size() != lines.size())
                m_seen.resize(lines.size());
            return m_seen[i];
        }
        bool plain_line(std::size_t i) const
        {
            Seen& s = seen(i);
            if (!s.known) {
                s.known = true, s.plain = true;
                std::size_t runs = 0;
                for (GSList* l = lines[i]->runs; l && s.plain; l = l->next, ++runs)
                    s.plain = plain_run(static_cast<PangoGlyphItem*>(l->data));
                s.reach.resize(runs);
            }
            return s.plain;
        }
        std::optional<Ink>* reach_of(std::size_t i, std::size_t run) const
        {
            auto& r = seen(i).reach;
            return run < r.size() ? &r[run] : nullptr;
        }

        // A run Pango's renderer draws as its glyphs alone, in a foreground colour it sets: no attribute but
        // its colour, alpha and hyphenation, not moved, no glyph drawn as a box or in colour, a font cairo
        // draws.
        static bool plain_run(PangoGlyphItem const* run)
        {
            PangoAnalysis const& a = run->item->analysis;
            if (!a.font || (a.flags & PANGO_ANALYSIS_FLAG_CENTERED_BASELINE) || run->y_offset != 0
                || run->start_x_offset != 0 || run->end_x_offset != 0)
                return false;
            bool coloured = false;
            for (GSList* l = a.extra_attrs; l; l = l->next)
                switch (static_cast<PangoAttribute*>(l->data)->klass->type) {
                case PANGO_ATTR_FOREGROUND:
                    coloured = true;
                    break;
                case PANGO_ATTR_FOREGROUND_ALPHA:
                case PANGO_ATTR_INSERT_HYPHENS:
                    break;
                default:
                    return false;
                }
            PangoGlyphString const* g = run->glyphs;
            for (int i = 0; i < g->num_glyphs; ++i)
                if ((g->glyphs[i].glyph != PANGO_GLYPH_EMPTY
                        && (g->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG))
                    || g->glyphs[i].attr.is_color)
                    return false;
            cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(a.font));
            return coloured && scaled && cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS;
        }
    };

    // One line in one run of one font, shaped in the item of a line laid out before: drawn as its glyphs
    // in the run's colour, as Pango's renderer draws a run that sets no other attribute.
    class GlyphRows final : public CairoRows {
    public:
        ~GlyphRows() override
        {
            if (drawn)
                drawn->spares.give(std::move(source), source_item, std::move(item), std::move(glyphs));
        }
        std::unique_ptr<PangoContext, GDeleter<PangoContext>> owner; // a reference of its own
        std::unique_ptr<PangoItem, ItemFree> item;
        std::unique_ptr<PangoGlyphString, GlyphsFree> glyphs;
        // The line whose item `item` is a copy of.
        std::weak_ptr<void const> source;
        PangoItem const* source_item = nullptr;
        Hsla color;
        std::size_t shaped_from = 0; // where HarfBuzz began, the glyphs before kept from a line before
        // The text and its boundaries and break flags as made here, before a caller trims the rows.
        std::string text;
        std::vector<GlyphCluster> made_clusters;
        std::vector<std::uint8_t> made_breaks;
        // The line its first boundaries came from, until the text system has remembered it.
        GlyphRows const* kept_from = nullptr;
        Reshaper::Made made; // its glyphs' line in the reshaper

    protected:
        PangoContext* context() const override { return owner.get(); }
        std::size_t drawable() const override { return 1; }
        void show_row(cairo_t* cr, std::size_t, Box clip) const override
        {
            // The renderer's colour of a run: its alpha where one is set, else opaque.
            auto c = to_rgba(color);
            guint16 a = channel(c.a);
            std::array<double, 4> colour { channel(c.r) / 65535., channel(c.g) / 65535.,
                channel(c.b) / 65535., a ? a / 65535. : 1. };
            PangoFont* font = item->analysis.font;
            cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
            if (!scaled || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
                cairo_set_source_rgba(cr, colour[0], colour[1], colour[2], colour[3]);
                pango_cairo_show_glyph_string(cr, font, glyphs.get());
                return;
            }
            double base_x, base_y;
            cairo_get_current_point(cr, &base_x, &base_y);
            show_glyphs_near(cr, font, scaled, glyphs.get(), base_x, base_y, clip, colour, &m_reach);
        }

    private:
        mutable std::optional<Ink> m_reach; // its glyphs' ink, once a clip cut them all
    };

    // A context of the map (a reference of its own) with the options every text is shaped under.
    PangoContext* context_of(PangoFontMap* map)
    {
        PangoContext* context = pango_font_map_create_context(map);
        // Over an image surface's, as a drawing merges them: the scaled font a text is drawn in is then
        // the one it was measured in, not another that loads every glyph again.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_surface_get_font_options(surface, options);
        cairo_surface_destroy(surface);
        // Unhinted metrics: positions do not depend on the device scale.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        return context;
    }

    // Pango's metrics of a font: a layout reads each run's font's line height from them, and the
    // places of a line under or through a run. Pango's first reading of a font's metrics also lays its
    // sample sentence out in a context of its own, for the approximate widths of a character and a
    // digit, which loads the font again under other options: about 0.25 ms a font, on the UI thread
    // before the first frame. Nothing here reads those widths, so the warmed map's fonts are given the
    // font's own metrics alone, which Pango's first reading starts from (the same values; a test holds
    // them to Pango's), made once a font and kept with it. Other maps' fonts (GTK's) keep Pango's.
    using MetricsCall = PangoFontMetrics* (*)(PangoFont*, PangoLanguage*);
    std::atomic<MetricsCall> g_pango_metrics = nullptr; // the font class's own
    std::atomic<PangoFontMap*> g_own_map = nullptr;

    GQuark metrics_quark()
    {
        static GQuark const quark = g_quark_from_static_string("qvx-font-metrics");
        return quark;
    }

    PangoFontMetrics* own_metrics(PangoFont* font, PangoLanguage* language)
    {
        PangoFontMap* map = pango_font_get_font_map(font);
        if (!map || map != g_own_map.load(std::memory_order_acquire))
            return g_pango_metrics.load(std::memory_order_acquire)(font, language);
        // The map serves one thread at a time, as Pango's own keeping of a font's metrics assumes.
        auto* kept = static_cast<PangoFontMetrics*>(g_object_get_qdata(G_OBJECT(font), metrics_quark()));
        if (!kept) {
            PangoContext* context = pango_font_map_create_context(map);
            pango_context_set_language(context, language);
            kept = pango_fc_font_create_base_metrics_for_context(PANGO_FC_FONT(font), context);
            g_object_unref(context);
            g_object_set_qdata_full(G_OBJECT(font), metrics_quark(), kept,
                reinterpret_cast<GDestroyNotify>(pango_font_metrics_unref));
        }
        return pango_font_metrics_ref(kept);
    }

    // Gives the map's fonts their own metrics, through their class (one for every font of a map of
    // this kind), from a font of the map: called while the warming thread is Pango's one caller.
    void give_own_metrics(PangoFontMap* map, PangoContext* context, std::vector<WarmFont> const& fonts)
    {
        if (fonts.empty())
            return;
        PangoFontDescription* desc = description_of(fonts.front().run, fonts.front().font_size);
        PangoFont* font = pango_font_map_load_font(map, context, desc);
        pango_font_description_free(desc);
        if (!font)
            return;
        auto* klass = reinterpret_cast<PangoFontClass*>(reinterpret_cast<GTypeInstance*>(font)->g_class);
        if (PANGO_IS_FC_FONT(font) && klass->get_metrics && klass->get_metrics != own_metrics) {
            g_own_map.store(map, std::memory_order_release);
            g_pango_metrics.store(klass->get_metrics, std::memory_order_release);
            __atomic_store_n(&klass->get_metrics, &own_metrics, __ATOMIC_RELEASE);
        }
        g_object_unref(font);
    }

    // A font the warming loaded, with the sample's characters it draws (the others fall back to
    // another font of its fontset) and their glyphs, held by cairo's and HarfBuzz's references: past
    // the hand-over of the map only those libraries are called on it, which serve any thread.
    struct WarmedFont {
        cairo_scaled_font_t* cairo = nullptr;
        hb_font_t* hb = nullptr;
        std::string text;
        std::vector<cairo_glyph_t> glyphs; // in the sample's order, the most used first
    };

    // The warming thread owns its font map until a text system takes it: a font map serves one
    // thread at a time. The glyph thread calls only cairo and HarfBuzz, on the fonts it is handed.
    struct Warming {
        std::mutex mutex;
        std::atomic<bool> stop = false;
        PangoFontMap* map = nullptr;
        bool started = false;
        // Apart from `mutex`, which the text system that takes the map holds while it waits.
        std::mutex state_mutex;
        std::condition_variable changed;
        bool asking = false; // the first frame's fontsets not yet asked for
        bool holding = false; // the thread still calls Pango
        bool loading = false; // the first frame's fonts not yet loaded
        std::vector<WarmedFont> loaded; // for the glyph thread
        bool glyphs_made = false;
    };

    Warming& warming()
    {
        static Warming* w = new Warming; // never destroyed: a thread may outlive main's return
        return *w;
    }

    // Asks for the fontset of each font the first frame draws, or of each other one until told to stop,
    // which starts its matching: Pango matches a fontset's fonts on threads of its own and the first
    // text in it waits for them. Asked for at once, the fonts are matched side by side; asked for by
    // each text in turn, a text would wait for each of them.
    void ask_for_fontsets(PangoFontMap* map, PangoContext* context, std::vector<WarmFont> const& fonts,
        bool first_frame, std::atomic<bool> const& stop)
    {
        PangoLanguage* language = pango_language_get_default();
        for (auto const& f : fonts) {
            if (f.first_frame != first_frame)
                continue;
            if (!first_frame && stop.load(std::memory_order_relaxed))
                return;
            PangoFontDescription* desc = description_of(f.run, f.font_size);
            if (PangoFontset* fontset = pango_font_map_load_fontset(map, context, desc, language)) {
                g_object_unref(fontset); // the map keeps it
            }
            pango_font_description_free(desc);
        }
    }

    // The code point at i of well-formed UTF-8.
    gunichar code_point(std::string_view s, std::size_t i)
    {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 0 : b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
        gunichar c = n == 0 ? b : b & (0x3f >> n);
        for (std::size_t k = 1; k <= n && i + k < s.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
        return c;
    }

    // Loads each font the first frame draws and the font each of the sample's characters falls to in
    // its fontset: the Pango part of making their glyphs, done while the warming thread owns the map.
    // Each font's HarfBuzz font is made here, as its first text would.
    void load_fonts(PangoFontMap* map, PangoContext* context, std::vector<WarmFont> const& fonts,
        std::string const& sample, std::vector<WarmedFont>& out)
    {
        PangoLanguage* language = pango_language_get_default();
        for (auto const& f : fonts) {
            if (!f.first_frame)
                continue;
            PangoFontDescription* desc = description_of(f.run, f.font_size);
            PangoFontset* fontset = pango_font_map_load_fontset(map, context, desc, language);
            pango_font_description_free(desc);
            if (!fontset)
                continue;
            std::vector<std::pair<PangoFont*, std::string>> drawn;
            for (std::size_t i = 0; i < sample.size(); i = utf8_next(sample, i)) {
                PangoFont* font = pango_fontset_get_font(fontset, code_point(sample, i));
                if (!font)
                    continue;
                auto at = std::find_if(
                    drawn.begin(), drawn.end(), [&](auto const& d) { return d.first == font; });
                if (at == drawn.end())
                    at = drawn.insert(drawn.end(), { font, {} });
                else
                    g_object_unref(font);
                at->second.append(sample, i, utf8_next(sample, i) - i);
            }
            for (auto& [font, text] : drawn) {
                cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
                hb_font_t* hb = pango_font_get_hb_font(font);
                if (scaled && cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS && hb)
                    out.push_back(
                        { cairo_scaled_font_reference(scaled), hb_font_reference(hb), std::move(text), {} });
                g_object_unref(font);
            }
            g_object_unref(fontset); // the map keeps it
        }
    }

    // Shapes each font's characters with HarfBuzz, as the first layout in it does: its tables and
    // shape plan are read here, not while the UI thread lays its text out. The glyphs are cairo's.
    void shape_samples(std::vector<WarmedFont>& fonts)
    {
        hb_language_t language
            = hb_language_from_string(pango_language_to_string(pango_language_get_default()), -1);
        for (auto& f : fonts) {
            hb_buffer_t* buffer = hb_buffer_create();
            hb_buffer_add_utf8(buffer, f.text.data(), int(f.text.size()), 0, int(f.text.size()));
            hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
            hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
            hb_buffer_set_language(buffer, language);
            hb_shape(f.hb, buffer, nullptr, 0);
            hb_buffer_destroy(buffer);
            cairo_glyph_t* glyphs = nullptr;
            int n = 0;
            if (cairo_scaled_font_text_to_glyphs(
                    f.cairo, 0, 0, f.text.data(), int(f.text.size()), &glyphs, &n, nullptr, nullptr, nullptr)
                == CAIRO_STATUS_SUCCESS)
                f.glyphs.assign(glyphs, glyphs + n);
            cairo_glyph_free(glyphs);
        }
    }

    // The glyphs of every font a few characters at a time, the most used first in all of them: the
    // first frame's text wants the common ones in each of its fonts before the rare ones in any.
    // `go_on` is asked between steps; false ends it.
    template<class Step, class GoOn>
    void by_rounds(std::vector<WarmedFont> const& fonts, Step step, GoOn go_on)
    {
        constexpr std::size_t per_round = 8;
        for (std::size_t from = 0;; from += per_round) {
            bool any = false;
            for (auto const& f : fonts) {
                if (from >= f.glyphs.size())
                    continue;
                any = true;
                step(f, from, std::min(per_round, f.glyphs.size() - from));
                if (!go_on())
                    return;
            }
            if (!any)
                return;
        }
    }

    // Measures the glyphs with cairo, as a text's first layout in the font does (FreeType loads each),
    // and then draws them once on a scratch surface: cairo keeps each glyph's image with its scaled
    // font, which the frame draws the same glyphs from. A few glyphs at a call, since a call holds the
    // font's lock, and a drawing the lock of cairo's glyph cache, which the UI thread's text waits for.
    template<class GoOn> void make_glyphs(std::vector<WarmedFont> const& fonts, GoOn go_on)
    {
        by_rounds(
            fonts,
            [](WarmedFont const& f, std::size_t from, std::size_t n) {
                cairo_text_extents_t extents;
                cairo_scaled_font_glyph_extents(f.cairo, f.glyphs.data() + from, int(n), &extents);
            },
            go_on);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1024, 256);
        cairo_t* cr = cairo_create(surface);
        by_rounds(
            fonts,
            [&](WarmedFont const& f, std::size_t from, std::size_t n) {
                // Each glyph inside the surface, where cairo draws it: one outside it is skipped.
                std::vector<cairo_glyph_t> placed(
                    f.glyphs.begin() + long(from), f.glyphs.begin() + long(from + n));
                for (std::size_t i = 0; i < n; ++i) {
                    placed[i].x = double((from + i) % 32 * 32 + 4);
                    placed[i].y = double((from + i) / 32 * 32 + 32);
                }
                cairo_set_scaled_font(cr, f.cairo);
                cairo_show_glyphs(cr, placed.data(), int(n));
            },
            go_on);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }

    void release(std::vector<WarmedFont>& fonts)
    {
        for (auto& f : fonts) {
            cairo_scaled_font_destroy(f.cairo);
            hb_font_destroy(f.hb);
        }
        fonts.clear();
    }

    QVX_LATE_LIBRARY("libfontconfig.so.1");

    // fontconfig, opened alone (cairo and Pango open it too) so that its configuration and font caches
    // are read while the rest of the text stack opens: the font map would start reading them once
    // Pango is open, and the first text waits for them. The font map finds them read. Its functions are
    // looked up as it opens: a lookup waits for the loader, which the libraries opened meanwhile hold.
    // Not global, as the text libraries are not (base/text_calls.cpp).
    class FontConfig {
    public:
        FontConfig()
            : m_library(::dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL))
            , m_create(call<decltype(&FcConfigCreate)>("FcConfigCreate"))
            , m_load(call<decltype(&FcConfigParseAndLoad)>("FcConfigParseAndLoad"))
            , m_build(call<decltype(&FcConfigBuildFonts)>("FcConfigBuildFonts"))
            , m_cache_dirs(call<decltype(&FcConfigGetCacheDirs)>("FcConfigGetCacheDirs"))
            , m_next(call<decltype(&FcStrListNext)>("FcStrListNext"))
            , m_done(call<decltype(&FcStrListDone)>("FcStrListDone"))
            , m_make_current(call<decltype(&FcConfigSetCurrent)>("FcConfigSetCurrent"))
            , m_destroy(call<decltype(&FcConfigDestroy)>("FcConfigDestroy"))
            , m_init(call<decltype(&FcInit)>("FcInit"))
        {
        }
        // The configuration FcInit reads, made current, without its parse of the templates folder
        // (conf.avail: their descriptions, for listing them, none of their rules), half its time; FcInit
        // itself where that road fails, or where the configuration names no cache folder, which it mends.
        void read() const
        {
            if (!m_create || !m_load || !m_build || !m_cache_dirs || !m_next || !m_done || !m_make_current
                || !m_destroy) {
                if (m_init)
                    m_init();
                return;
            }
            FcConfig* config = m_create();
            bool read = config && m_load(config, nullptr, FcTrue);
            if (read) {
                FcStrList* dirs = m_cache_dirs(config);
                read = dirs && m_next(dirs);
                if (dirs)
                    m_done(dirs);
            }
            read = read && m_build(config) && m_make_current(config);
            if (config)
                m_destroy(config); // the current configuration holds a reference of its own
            if (!read && m_init)
                m_init();
        }

    private:
        template<class F> F call(char const* name) const
        {
            return m_library ? reinterpret_cast<F>(::dlsym(m_library, name)) : nullptr;
        }

        void* m_library;
        decltype(&FcConfigCreate) m_create;
        decltype(&FcConfigParseAndLoad) m_load;
        decltype(&FcConfigBuildFonts) m_build;
        decltype(&FcConfigGetCacheDirs) m_cache_dirs;
        decltype(&FcStrListNext) m_next;
        decltype(&FcStrListDone) m_done;
        decltype(&FcConfigSetCurrent) m_make_current;
        decltype(&FcConfigDestroy) m_destroy;
        decltype(&FcInit) m_init;
    };

    // The warmed fonts, once, after the thread has handed them over; null when none were warmed.
    PangoFontMap* take_warmed_fonts()
    {
        auto& w = warming();
        std::lock_guard lock(w.mutex);
        std::unique_lock state(w.state_mutex);
        w.stop = true;
        w.changed.notify_all();
        w.changed.wait(state, [&] { return !w.holding; });
        return std::exchange(w.map, nullptr);
    }

    // The warming thread's work on the map: the fonts looked up and the first frame's loaded, which
    // that frame waits for anyway, then handed to the glyph thread; the others are asked for until
    // the first text asks for the map, which is handed over then.
    void warm_map(Warming& w, std::vector<WarmFont> const& fonts, std::string const& sample)
    {
        PangoFontMap* map = pango_cairo_font_map_new();
        w.map = map;
        PangoContext* context = context_of(map);
        ask_for_fontsets(map, context, fonts, true, w.stop);
        {
            std::lock_guard state(w.state_mutex);
            w.asking = false;
        }
        w.changed.notify_all();
        // After the asking is told done: loading a font waits for its matching, which asking does not.
        give_own_metrics(map, context, fonts);
        std::vector<WarmedFont> first;
        if (!sample.empty())
            load_fonts(map, context, fonts, sample, first);
        {
            std::lock_guard state(w.state_mutex);
            w.loaded = std::move(first);
            w.loading = false;
        }
        w.changed.notify_all();
        // The others once the first frame's glyphs are made, if the first text has not asked for the
        // map by then: asking starts threads, each of which waits while a library opens, and an
        // asking can wait for the matching under way, which the first text would wait for.
        {
            std::unique_lock state(w.state_mutex);
            w.changed.wait(state, [&] { return w.stop.load() || w.glyphs_made; });
        }
        ask_for_fontsets(map, context, fonts, false, w.stop);
        g_object_unref(context);
        {
            std::lock_guard state(w.state_mutex);
            w.holding = false;
        }
        w.changed.notify_all();
    }

    // The glyph thread's work: the first frame's fonts, once loaded, shaped with and their glyphs
    // made, beside the UI thread's layout of that frame, until it draws text.
    void warm_glyphs(Warming& w)
    {
        std::vector<WarmedFont> fonts;
        {
            std::unique_lock state(w.state_mutex);
            w.changed.wait(state, [&] { return !w.loading; });
            fonts = std::move(w.loaded);
        }
        shape_samples(fonts);
        make_glyphs(fonts, [] { return !g_text_drawn.load(std::memory_order_relaxed); });
        release(fonts);
        {
            std::lock_guard state(w.state_mutex);
            w.glyphs_made = true;
        }
        w.changed.notify_all();
    }

    // A row from one of Pango's lines (or a line of one run made up around glyphs shaped alone): each
    // character boundary's x and width from the line's start, its extents from the line's logical ones.
    // `kept`: the first boundaries, those the walk skips, as a line before had them.
    TextRow row_of(std::string_view text, PangoLayoutLine* line, std::size_t end,
        PangoRectangle const& logical, LineWalk& walk, std::span<GlyphCluster const> kept = {})
    {
        TextRow row;
        row.start = std::size_t(line->start_index);
        row.end = end;
        float first = float(logical.x) / PANGO_SCALE;
        float line_end = float(logical.x + logical.width) / PANGO_SCALE - first;
        auto xs = walk.line(line, row.end);
        auto& cl = row.clusters.own();
        // A boundary a character: at most one a byte.
        cl.reserve(row.end - row.start);
        cl.assign(kept.begin(), kept.end());
        std::size_t from = kept.empty() ? row.start : utf8_next(text, kept.back().index);
        for (std::size_t b = from; b < row.end; b = utf8_next(text, b))
            cl.push_back({ b, float(xs.at(b)) / PANGO_SCALE - first, 0 });
        for (std::size_t c = kept.empty() ? 0 : kept.size() - 1; c < cl.size(); ++c) {
            float next = c + 1 < cl.size() ? cl[c + 1].x : line_end;
            cl[c].width = std::max(0.f, next - cl[c].x);
        }
        for (std::size_t c = 1; c < cl.size(); ++c)
            if (cl[c].x < cl[c - 1].x)
                row.ordered = false;
        row.width = float(logical.width) / PANGO_SCALE;
        row.ascent = float(-logical.y) / PANGO_SCALE;
        row.height = float(logical.height) / PANGO_SCALE;
        return row;
    }

    // What another text in the same run takes from a line Pango laid out unwrapped in one item: the run,
    // the item (held by `owner`) and the line's logical extents.
    struct LineSource {
        std::shared_ptr<void const> owner;
        TextRun run;
        float font_size = 0;
        PangoItem const* item = nullptr;
        PangoRectangle logical {};
    };

    bool plain(TextRun const& r)
    {
        return !r.background && !r.underline && !r.strikethrough;
    }

    // Whether a glyph string holds a glyph Pango draws as a box, not at all, or in the font's colours.
    bool has_placeholders(PangoGlyphString const* g, int from, int to)
    {
        for (int i = from; i < to; ++i)
            if (g->glyphs[i].glyph == PANGO_GLYPH_EMPTY || (g->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG)
                || g->glyphs[i].attr.is_color)
                return true;
        return false;
    }

    // A line Pango laid out as a source: one line of one item in one plain run, left to right, shaped
    // whole (no hyphen, no ellipsis, nothing moved), starting at its left.
    std::optional<LineSource> source_of(std::shared_ptr<PangoRows> const& rows, std::string_view text,
        std::span<TextRun const> runs, float font_size)
    {
        if (runs.size() != 1 || !plain(runs[0]) || text.empty() || rows->lines.size() != 1)
            return std::nullopt;
        PangoLayoutLine* line = rows->lines[0];
        if (!line->runs || line->runs->next)
            return std::nullopt;
        auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
        PangoItem const* item = run->item;
        PangoAnalysis const& a = item->analysis;
        if (item->offset != 0 || std::size_t(item->length) != text.size() || a.level != 0
            || (a.flags
                & (PANGO_ANALYSIS_FLAG_CENTERED_BASELINE | PANGO_ANALYSIS_FLAG_IS_ELLIPSIS
                    | PANGO_ANALYSIS_FLAG_NEED_HYPHEN))
            || !a.font || a.gravity != PANGO_GRAVITY_SOUTH || run->y_offset != 0 || run->start_x_offset != 0
            || run->end_x_offset != 0)
            return std::nullopt;
        // Its height is that of its font's glyphs: no box drawn for a missing one, no empty one.
        if (has_placeholders(run->glyphs, 0, run->glyphs->num_glyphs))
            return std::nullopt;
        LineSource s { rows, runs[0], font_size, item, {} };
        pango_layout_line_get_extents(line, nullptr, &s.logical);
        if (s.logical.x != 0)
            return std::nullopt;
        return s;
    }

    // Whether a text would be itemised as one item like a line's, with what it looked up kept.
    class Itemiser {
    public:
        Itemiser() = default;
        Itemiser(Itemiser const&) = delete;
        Itemiser& operator=(Itemiser const&) = delete;
        ~Itemiser()
        {
            for (auto& [key, font] : m_fonts)
                g_object_unref(font.font);
        }

        // Whether Pango would itemise the text, in the run, as one item of the same analysis as `item`:
        // characters of one script (or none) below the right-to-left blocks, no controls, nothing
        // invisible or drawn as emoji, and something other than spaces, every one in the item's font,
        // the font the run's fontset tries first.
        bool one_item(PangoContext* context, PangoItem const* item, TextRun const& run, float font_size,
            std::string_view text)
        {
            PangoFont* font = item->analysis.font;
            Font& f = facts(context, item, run, font_size);
            if (!f.first)
                return false;
            // A text typed into is walked from a little before where it stops being the one walked last
            // in the font: what a character's step reads lies within the four bytes from its start.
            Walk w;
            if (f.mark.at + 4 <= text.size() && f.mark.at + 4 <= f.walked.size()
                && std::memcmp(text.data(), f.walked.data(), f.mark.at + 4) == 0)
                w = f.mark;
            Walk mark = w;
            for (; w.at < text.size(); w.at = utf8_next(text, w.at)) {
                if (w.at + mark_back <= text.size())
                    mark = w;
                gunichar c = code_point(text, w.at);
                if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c >= 0x590 || c == 0xa9 || c == 0xad || c == 0xae
                    || c == 0x34f)
                    return false;
                GUnicodeScript sc = g_unichar_get_script(c);
                if (sc == G_UNICODE_SCRIPT_UNKNOWN)
                    return false;
                if (sc != G_UNICODE_SCRIPT_COMMON && sc != G_UNICODE_SCRIPT_INHERITED) {
                    if (w.script == G_UNICODE_SCRIPT_COMMON)
                        w.script = sc;
                    else if (sc != w.script)
                        return false;
                }
                if (c == ' ' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR)
                    continue;
                w.drawn = true;
                if (c < 128) {
                    if (!(f.known[c / 64] >> (c % 64) & 1)) {
                        if (pango_font_has_char(font, c))
                            f.has[c / 64] |= std::uint64_t(1) << (c % 64);
                        f.known[c / 64] |= std::uint64_t(1) << (c % 64);
                    }
                    if (!(f.has[c / 64] >> (c % 64) & 1))
                        return false;
                } else if (!pango_font_has_char(font, c))
                    return false;
            }
            f.walked.assign(text);
            f.mark = mark;
            return w.drawn && w.script == GUnicodeScript(item->analysis.script);
        }

    private:
        // A walk over a text's characters: where it stands, the script seen so far and whether anything
        // but spaces was.
        struct Walk {
            std::size_t at = 0;
            GUnicodeScript script = G_UNICODE_SCRIPT_COMMON;
            bool drawn = false;
        };
        // How far before a walk's end it is marked to be taken up again: a few characters typed away.
        static constexpr std::size_t mark_back = 8;
        struct Font {
            PangoFont* font = nullptr; // a reference of its own, so that the key's pointer stays its
            bool first = false; // the run's fontset tries it first
            std::uint64_t known[2] {}, has[2] {}; // ASCII characters looked up, and those it has
            std::string walked; // the last text walked in it to its end
            Walk mark; // where that walk stood some bytes before its end
        };

        Font& facts(PangoContext* context, PangoItem const* item, TextRun const& run, float font_size)
        {
            std::uint32_t size_bits;
            std::memcpy(&size_bits, &font_size, sizeof size_bits);
            // The last asked first: a field typed into asks for the same each keystroke.
            if (m_last && m_last_asked.font == item->analysis.font
                && m_last_asked.language == item->analysis.language && m_last_asked.size_bits == size_bits
                && m_last_asked.weight == run.weight && m_last_asked.style == run.style
                && m_last_asked.family == run.family)
                return *m_last;
            std::string key = run.family + '\n' + std::to_string(run.weight) + '\n'
                + std::to_string(int(run.style)) + '\n' + std::to_string(size_bits) + '\n'
                + std::to_string(reinterpret_cast<std::uintptr_t>(item->analysis.font)) + '\n'
                + pango_language_to_string(item->analysis.language);
            m_last_asked = { item->analysis.font, item->analysis.language, size_bits, run.weight, run.style,
                run.family };
            if (auto it = m_fonts.find(key); it != m_fonts.end())
                return *(m_last = &it->second);
            // The description the itemiser asks the fontset for: the context's, the run's font over it,
            // upright.
            PangoFontDescription* desc
                = pango_font_description_copy(pango_context_get_font_description(context));
            PangoFontDescription* ours = description_of(run, font_size);
            pango_font_description_merge(desc, ours, TRUE);
            pango_font_description_set_gravity(desc, PANGO_GRAVITY_SOUTH);
            PangoFont* first = nullptr;
            if (PangoFontset* set = pango_context_load_fontset(context, desc, item->analysis.language)) {
                pango_fontset_foreach(
                    set,
                    [](PangoFontset*, PangoFont* font, gpointer out) -> gboolean {
                        *static_cast<PangoFont**>(out) = font;
                        return TRUE;
                    },
                    &first);
                g_object_unref(set);
            }
            pango_font_description_free(ours);
            pango_font_description_free(desc);
            Font f;
            f.font = static_cast<PangoFont*>(g_object_ref(item->analysis.font));
            f.first = first == item->analysis.font;
            return *(m_last = &m_fonts.emplace(std::move(key), f).first->second);
        }

        std::unordered_map<std::string, Font> m_fonts;
        // What facts was asked last, and its answer (the map's nodes stay where they are).
        struct Asked {
            PangoFont* font = nullptr;
            PangoLanguage* language = nullptr;
            std::uint32_t size_bits = 0;
            int weight = 0;
            FontStyle style = FontStyle::Normal;
            std::string family;
        };
        Asked m_last_asked;
        Font* m_last = nullptr;
    };

    // A text shaped in the item of a line laid out before, as the layout would shape it as its one item
    // (the item moved over the text, its glyphs as Pango shapes an item, see reshaper.hpp): one row, its
    // character boundaries' x as from a line Pango laid out, its breaks from the text's log attributes, its
    // height the line's (one font). None when a glyph would be drawn as a box, not at all or in colour.
    bool same_glyph(PangoGlyphString const* a, PangoGlyphString const* b, int i)
    {
        auto const &x = a->glyphs[i], &y = b->glyphs[i];
        return x.glyph == y.glyph && x.geometry.width == y.geometry.width
            && x.geometry.x_offset == y.geometry.x_offset && x.geometry.y_offset == y.geometry.y_offset
            && x.attr.is_cluster_start == y.attr.is_cluster_start && a->log_clusters[i] == b->log_clusters[i];
    }

    // How many of a line's first boundaries a line shaped before in the same font has alike, x and break
    // flags both, and the byte after them: those before the cluster of the last glyph the two share (the
    // next one's may differ) and before the last character both texts share (whose attributes may differ,
    // see log_attrs.cpp), up to a cluster's start that is a cursor position.
    std::pair<std::size_t, std::size_t> kept_boundaries(
        GlyphRows const& before, GlyphRows const& now, std::span<PangoLogAttr const> attrs)
    {
        if (before.item->analysis.font != now.item->analysis.font)
            return {};
        std::string_view old = before.text, text = now.text;
        auto common = common_prefix(old, text);
        if (common < 2)
            return {};
        // The start of the last character both hold whole.
        auto lead = [&](std::size_t b) {
            while (b > 0 && (static_cast<unsigned char>(text[b]) & 0xc0) == 0x80)
                --b;
            return b;
        };
        std::size_t last = lead(common - 1);
        if (std::size_t(glib_next_char(text.data() + last) - text.data()) > common)
            last = last > 0 ? lead(last - 1) : 0;
        PangoGlyphString const *a = before.glyphs.get(), *g = now.glyphs.get();
        int n = std::min(a->num_glyphs, g->num_glyphs), k = 0;
        // The glyphs taken from the line that made the glyphs before are theirs.
        if (now.made.base != 0 && now.made.base == before.made.line)
            for (int taken = std::min(n, int(now.made.taken));
                 k < taken && std::size_t(g->log_clusters[k]) <= last;)
                ++k;
        while (k < n && std::size_t(g->log_clusters[k]) <= last && same_glyph(a, g, k))
            ++k;
        if (k == 0)
            return {};
        std::size_t limit = std::min(std::size_t(g->log_clusters[k - 1]), last), start = 0;
        for (int i = 0; i < k && std::size_t(g->log_clusters[i]) <= limit; ++i)
            start = std::size_t(g->log_clusters[i]);
        auto const& cl = before.made_clusters;
        auto at = std::lower_bound(
            cl.begin(), cl.end(), start, [](GlyphCluster const& c, std::size_t b) { return c.index < b; });
        auto kept = std::size_t(at - cl.begin());
        if (kept == 0 || at == cl.end() || at->index != start || kept >= attrs.size()
            || !attrs[kept].is_cursor_position)
            return {};
        // Pango's count of the characters before it: a boundary each.
        std::size_t chars = 0;
        for (char const* p = text.data(); p < text.data() + start; p = glib_next_char(p))
            ++chars;
        if (chars != kept)
            return {};
        return { kept, start };
    }

    // The shaped glyphs' one row and its breaks, the boundaries before an edit taken from the latest
    // recent line that has some alike.
    void lay_out_rows(GlyphRows& rows, PangoContext* context, LineSource const& like, std::string_view text,
        std::span<PangoLogAttr const> attrs, std::span<std::shared_ptr<GlyphRows const> const> recent)
    {
        PangoItem* item = rows.item.get();
        rows.owner.reset(static_cast<PangoContext*>(g_object_ref(context)));
        rows.color = like.run.color;
        rows.text = std::string(text);
        LineWalk walk { text.data(), attrs.data(), int(attrs.size()) };
        GlyphRows const* before = nullptr;
        std::pair<std::size_t, std::size_t> kept {};
        for (auto const& r : recent)
            if (kept = kept_boundaries(*r, rows, attrs); kept.first > 0) {
                before = r.get();
                rows.kept_from = before;
                walk.skip_to(kept.second, kept.first);
                break;
            }
        PangoGlyphItem run {};
        run.item = item;
        run.glyphs = rows.glyphs.get();
        GSList runs { &run, nullptr };
        PangoLayoutLine line {};
        line.length = int(text.size());
        line.runs = &runs;
        PangoRectangle logical = like.logical;
        logical.width = pango_glyph_string_get_width(rows.glyphs.get());
        std::span<GlyphCluster const> kept_x;
        std::span<std::uint8_t const> kept_breaks;
        if (before) {
            kept_x = std::span(before->made_clusters).first(kept.first);
            kept_breaks = std::span(before->made_breaks).first(kept.first);
        }
        rows.rows.push_back(row_of(text, &line, text.size(), logical, walk, kept_x));
        set_breaks(rows, text.data(), text.size(), attrs.data(), int(attrs.size()), kept_breaks);
        rows.made_clusters = rows.rows[0].clusters.own();
        rows.made_breaks = rows.breaks;
    }

    std::shared_ptr<GlyphRows> glyph_rows(PangoContext* context, Reshaper& reshaper, LineAttrs& line_attrs,
        LineSource const& like, std::string_view text, std::shared_ptr<DrawnLines> drawn,
        std::span<std::shared_ptr<GlyphRows const> const> recent)
    {
        auto rows = std::make_shared<GlyphRows>();
        rows->drawn = std::move(drawn);
        rows->item = rows->drawn->spares.item_like(like.owner, like.item);
        rows->source = like.owner;
        rows->source_item = like.item;
        int chars = int(char_count(text));
        PangoItem* item = rows->item.get();
        item->offset = 0;
        item->length = int(text.size());
        item->num_chars = chars;
        // The attributes the rows take, from the line before where they can be; Pango's shaping is given
        // all of them.
        auto attrs = line_attrs.of(text, item->analysis.language);
        std::vector<PangoLogAttr> whole;
        auto all_attrs = [&] {
            whole.assign(std::size_t(chars + 1), PangoLogAttr {});
            pango_get_log_attrs(
                text.data(), int(text.size()), 0, item->analysis.language, whole.data(), chars + 1);
            return whole.data();
        };
        rows->glyphs = rows->drawn->spares.glyphs();
        rows->shaped_from = reshaper.shape(item, text, all_attrs,
            pango_context_get_round_glyph_positions(context) ? PANGO_SHAPE_ROUND_POSITIONS : PANGO_SHAPE_NONE,
            rows->glyphs.get());
        rows->made = reshaper.made();
        // The glyphs taken from the line that made a recent line's are that line's, which has none drawn
        // as a box, not at all or in colour.
        int checked_from = 0;
        if (rows->made.base != 0)
            for (auto const& r : recent)
                if (r->made.line == rows->made.base) {
                    checked_from = std::min(int(rows->made.taken), rows->glyphs->num_glyphs);
                    break;
                }
        if (has_placeholders(rows->glyphs.get(), checked_from, rows->glyphs->num_glyphs))
            return nullptr;
        lay_out_rows(*rows, context, like, text, attrs, recent);
        return rows;
    }

    class PangoTextSystem final : public TextSystem {
    protected:
        std::shared_ptr<ShapedRows> shape(std::string_view text, float font_size,
            std::span<TextRun const> runs, std::optional<float> wrap_width) override
        {
            // Made at the first text, so that fonts warmed meanwhile are taken as they stand.
            if (!m_context) {
                PangoFontMap* warmed = take_warmed_fonts();
                m_context.reset(context_of(warmed ? warmed : pango_cairo_font_map_get_default()));
                if (warmed)
                    g_object_unref(warmed); // the context holds it
            }
            if (!wrap_width)
                if (auto rows = in_recent_item(text, runs, font_size))
                    return rows;
            auto rows = std::make_shared<PangoRows>();
            rows->drawn = m_drawn;
            rows->layout.reset(pango_layout_new(m_context.get()));
            PangoLayout* layout = rows->layout.get();
            pango_layout_set_text(layout, text.data(), int(text.size()));
            set_attributes(layout, runs, font_size, text.size());
            if (wrap_width) {
                pango_layout_set_width(layout, int(std::ceil(std::max(0.f, *wrap_width) * PANGO_SCALE)));
                pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            } else
                pango_layout_set_width(layout, -1);

            // The lines from the list: asking for line i by number walks the list from its head.
            for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next)
                rows->lines.push_back(static_cast<PangoLayoutLine*>(l->data));
            std::size_t n = rows->lines.size();
            int n_attrs = 0;
            PangoLogAttr const* log_attrs = pango_layout_get_log_attrs_readonly(layout, &n_attrs);
            LineWalk walk { pango_layout_get_text(layout), log_attrs, n_attrs };
            for (std::size_t i = 0; i < n; ++i) {
                PangoLayoutLine* line = rows->lines[i];
                std::size_t end = i + 1 < n ? std::size_t(rows->lines[i + 1]->start_index) : text.size();
                PangoRectangle logical;
                pango_layout_line_get_extents(line, nullptr, &logical);
                rows->rows.push_back(row_of(text, line, end, logical, walk));
            }
            if (rows->rows.empty())
                rows->rows.push_back({ 0, text.size(), 0, 0, {} });
            set_breaks(*rows, pango_layout_get_text(layout), text.size(), log_attrs, n_attrs);
            if (!wrap_width)
                remember(source_of(rows, text, runs, font_size));
            return rows;
        }

    private:
        // A text in the run of a line laid out a moment ago that would be itemised as that line's one item:
        // shaped in a copy of that item, with none of the layout's itemising and line breaking around it.
        std::shared_ptr<ShapedRows> in_recent_item(
            std::string_view text, std::span<TextRun const> runs, float font_size)
        {
            if (runs.size() != 1)
                return nullptr;
            for (auto it = m_recent.begin(); it != m_recent.end(); ++it) {
                auto const& r = *it;
                TextRun a = runs[0], b = r.run;
                a.len = b.len = 0;
                if (r.font_size != font_size || !(a == b)
                    || !m_itemiser.one_item(m_context.get(), r.item, runs[0], font_size, text))
                    continue;
                auto rows
                    = glyph_rows(m_context.get(), m_reshaper, m_line_attrs, r, text, m_drawn, m_glyph_rows);
                if (rows) {
                    auto const* before = std::exchange(rows->kept_from, nullptr);
                    remember(rows, before);
                }
                // The line a field is typed into stays while other lines are laid out beside it.
                std::rotate(m_recent.begin(), it, it + 1);
                return rows;
            }
            return nullptr;
        }

        // A line shaped in a line's item takes the place of the one it took boundaries from: a field typed
        // into keeps one line there, beside a label that counts.
        void remember(std::shared_ptr<GlyphRows const> rows, GlyphRows const* before)
        {
            auto at = std::find_if(
                m_glyph_rows.begin(), m_glyph_rows.end(), [&](auto const& r) { return r.get() == before; });
            if (!before || at == m_glyph_rows.end()) {
                if (m_glyph_rows.size() == recent_lines)
                    m_glyph_rows.pop_back();
                at = m_glyph_rows.insert(m_glyph_rows.begin(), std::move(rows));
            } else
                *at = std::move(rows);
            std::rotate(m_glyph_rows.begin(), at, at + 1);
        }

        void remember(std::optional<LineSource> s)
        {
            if (!s)
                return;
            if (m_recent.size() == recent_lines)
                m_recent.pop_back();
            m_recent.insert(m_recent.begin(), std::move(*s));
        }

        std::unique_ptr<PangoContext, GDeleter<PangoContext>> m_context;
        std::shared_ptr<DrawnLines> m_drawn = std::make_shared<DrawnLines>();
        // The last few lines laid out unwrapped in one item of one run: the texts after them in the same
        // runs (a field typed into, a label that counts) are shaped in their items.
        static constexpr std::size_t recent_lines = 4;
        std::vector<LineSource> m_recent;
        Itemiser m_itemiser;
        Reshaper m_reshaper;
        LineAttrs m_line_attrs;
        // The last few lines shaped in a line's item: the next takes its boundaries before an edit from them.
        std::vector<std::shared_ptr<GlyphRows const>> m_glyph_rows;
    };

} // namespace

PangoLayout* pango_layout_of(ShapedRows const& rows)
{
    auto const* p = dynamic_cast<PangoRows const*>(&rows);
    return p ? p->layout.get() : nullptr;
}

PangoFontMetrics* pango_own_font_metrics(PangoFont* font, PangoLanguage* language)
{
    MetricsCall pango = g_pango_metrics.load(std::memory_order_acquire);
    return pango ? pango(font, language) : pango_font_get_metrics(font, language);
}

PangoGlyphString const* pango_glyphs_of(ShapedRows const& rows)
{
    if (auto const* g = dynamic_cast<GlyphRows const*>(&rows))
        return g->glyphs.get();
    auto const* p = dynamic_cast<PangoRows const*>(&rows);
    if (!p || p->lines.size() != 1 || !p->lines[0]->runs || p->lines[0]->runs->next)
        return nullptr;
    return static_cast<PangoGlyphItem*>(p->lines[0]->runs->data)->glyphs;
}

std::optional<std::size_t> pango_shaped_from(ShapedRows const& rows)
{
    if (auto const* g = dynamic_cast<GlyphRows const*>(&rows))
        return g->shaped_from;
    return std::nullopt;
}

std::unique_ptr<TextSystem> make_pango_text_system()
{
    return std::make_unique<PangoTextSystem>();
}

void warm_fonts(std::vector<WarmFont> fonts, std::string sample)
{
    auto& w = warming();
    std::lock_guard lock(w.mutex);
    if (w.started)
        return;
    w.started = true;
    // The map is made on the thread, Pango's first call: the window need not wait for its
    // libraries to open. The text system that takes the map sees it written once handed over.
    // Without a sample (one CPU) there are no glyphs to make ahead, and no thread is started for them:
    // its start and its cairo surface only took turns with the first frame.
    bool glyphs = !sample.empty();
    {
        std::lock_guard state(w.state_mutex);
        w.asking = w.holding = w.loading = true;
        w.glyphs_made = !glyphs;
    }
    // fontconfig opened and its functions looked up here, before the caller opens anything else: a
    // library opened meanwhile would hold them up. The thread then reads the configuration at once,
    // which takes no lock an opening holds. Left to the thread with the caller waiting for it, the
    // caller woke on that thread's CPU and opened the libraries there while the thread waited its turn.
    FontConfig config;
    // Both at the UI's priority: the first text waits for the hand-over and the first frame for the
    // glyphs, which a thread below it would leave waiting behind the machine's other work. The glyph
    // thread is started with the other, before any library opens, which a thread's start waits for.
    // The reader kept off this CPU, where the caller goes on to open the text stack, until it has
    // read the configuration (by then surely kept off: see start_beside).
    std::thread reader([&w, fonts = std::move(fonts), sample = std::move(sample), config]() mutable {
        config.read();
        run_on_any_cpu();
        warm_map(w, fonts, sample);
    });
    start_beside(reader);
    reader.detach();
    if (glyphs)
        std::thread([&w] { warm_glyphs(w); }).detach();
}

void wait_for_warm_fontsets()
{
    auto& w = warming();
    std::unique_lock lock(w.state_mutex);
    w.changed.wait(lock, [&] { return !w.asking; });
}

} // namespace ui
