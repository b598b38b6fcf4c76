#include <ui/text/reshaper.hpp>
#include <ui/text/utf.hpp>

#include <hb-ot.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ui {

namespace {

    // Kept: a field typed into, a label that counts beside it, a few more.
    constexpr std::size_t reshaped_lines_kept = 4;
    // Cut points tried before the line is shaped whole.
    constexpr int cuts_tried = 3;
    // Whole lines of a font shaped both here and by Pango before the font's are taken as they come.
    constexpr int checked_lines = 16;
    constexpr unsigned unsafe_cut = HB_GLYPH_FLAG_UNSAFE_TO_BREAK | HB_GLYPH_FLAG_UNSAFE_TO_CONCAT;
    // Ends of lines that shape locally kept as shaped (a character typed and the one before it, mostly),
    // and the longest kept.
    constexpr std::size_t spans_kept = 32;
    constexpr std::size_t span_bytes = 16;

    // Whether the item sets nothing that shapes (features, letter spacing, shown controls, a transform):
    // colours, lines and breaking only.
    bool shapes_plainly(PangoAnalysis const& a)
    {
        for (GSList* l = a.extra_attrs; l; l = l->next)
            switch (static_cast<PangoAttribute*>(l->data)->klass->type) {
            case PANGO_ATTR_FOREGROUND:
            case PANGO_ATTR_BACKGROUND:
            case PANGO_ATTR_FOREGROUND_ALPHA:
            case PANGO_ATTR_BACKGROUND_ALPHA:
            case PANGO_ATTR_UNDERLINE:
            case PANGO_ATTR_UNDERLINE_COLOR:
            case PANGO_ATTR_STRIKETHROUGH:
            case PANGO_ATTR_STRIKETHROUGH_COLOR:
            case PANGO_ATTR_INSERT_HYPHENS:
                break;
            default:
                return false;
            }
        return true;
    }

    bool same_pango_glyphs(PangoGlyphString const* a, PangoGlyphString const* b)
    {
        if (a->num_glyphs != b->num_glyphs)
            return false;
        for (int i = 0; i < a->num_glyphs; ++i) {
            auto const &x = a->glyphs[i], &y = b->glyphs[i];
            if (x.glyph != y.glyph || x.geometry.width != y.geometry.width
                || x.geometry.x_offset != y.geometry.x_offset || x.geometry.y_offset != y.geometry.y_offset
                || x.attr.is_cluster_start != y.attr.is_cluster_start || x.attr.is_color != y.attr.is_color
                || a->log_clusters[i] != b->log_clusters[i])
                return false;
        }
        return true;
    }

    struct ReshapedGlyphsFree {
        void operator()(PangoGlyphString* p) const { pango_glyph_string_free(p); }
    };

} // namespace

Reshaper::~Reshaper()
{
    for (auto& f : m_fonts)
        g_object_unref(f->font);
    if (m_buffer)
        hb_buffer_destroy(m_buffer);
}

// A line of the font's text in the item's script and language, with what its features leave idle.
Reshaper::Line Reshaper::line_for(Font& font, PangoAnalysis const& a, std::string_view text)
{
    Line line;
    line.font = &font;
    line.script = hb_script_t(g_unicode_script_to_iso15924(GUnicodeScript(a.script)));
    line.language = hb_language_from_string(pango_language_to_string(a.language), -1);
    line.text = text;
    if (font.sieve) {
        auto const& sifted = font.sieve->sift(text, line.script, line.language, font.features);
        line.idle = sifted.idle;
        line.local = sifted.local;
    }
    return line;
}

// Of the kept lines in its font, script and language, the one this line starts most alike.
Reshaper::Line* Reshaper::most_alike(Line const& line)
{
    Line* base = nullptr;
    std::size_t alike = 0;
    for (auto& l : m_lines)
        if (l.font == line.font && l.script == line.script && l.language == line.language)
            if (std::size_t n = common_prefix(l.text, line.text); n > alike) {
                alike = n;
                base = &l;
            }
    return base;
}

// A line shaped whole, kept first for the next lines to start from; the oldest goes.
void Reshaper::keep_line(Line&& line)
{
    line.number = ++m_numbered;
    m_made = { line.number, 0, 0 };
    if (m_lines.size() == reshaped_lines_kept)
        m_lines.pop_back();
    m_lines.insert(m_lines.begin(), std::move(line));
}

std::size_t Reshaper::shape(PangoItem* item, std::string_view text,
    std::function<PangoLogAttr*()> const& attrs, PangoShapeFlags flags, PangoGlyphString* out)
{
    PangoAnalysis const& a = item->analysis;
    m_made = {};
    auto by_pango = [&] {
        pango_shape_item(item, text.data(), int(text.size()), attrs(), out, flags);
        return std::size_t(0);
    };
    if (!a.font || a.level != 0 || a.gravity != PANGO_GRAVITY_SOUTH
        || (a.flags & PANGO_ANALYSIS_FLAG_NEED_HYPHEN) || item->offset != 0
        || std::size_t(item->length) != text.size() || text.empty() || !shapes_plainly(a))
        return by_pango();
    Font& font = font_of(a.font);
    if (!font.direct)
        return by_pango();
    Line line = line_for(font, a, text);
    Line* base = most_alike(line);
    std::size_t from = 0;
    if (base && reshape(*base, text, line, from)) {
        to_glyphs(line, flags, out);
        line.number = ++m_numbered;
        m_made = { line.number, base->number, line.taken };
        *base = std::move(line);
        auto at = m_lines.begin() + (base - m_lines.data());
        std::rotate(m_lines.begin(), at, at + 1);
        return from;
    }
    if (base && !base->font)
        m_lines.erase(m_lines.begin() + (base - m_lines.data()));
    // A reshaping tried leaves its glyphs behind.
    line.info.clear(), line.pos.clear(), line.converted = 0, line.taken = 0;

    // Shaped whole. The marks of where the glyphs may be cut cost HarfBuzz a tenth more; in a font that
    // kerns its letters a later edit finds such a place only at a word's start, so there a line of one
    // word goes without them.
    bool marks = text.find(' ') != std::string_view::npos || font.cuts_in_words || !font.cuts_known;
    shape_span(line, 0, marks);
    if (marks && !font.cuts_known)
        learn_cuts(font, line);
    // A character the font lacks is Pango's to draw as a box.
    if (std::any_of(line.info.begin(), line.info.end(), [](auto const& g) { return g.codepoint == 0; }))
        return by_pango();
    // A font's first lines are checked against Pango's shaping of them: where the two differ, Pango's stands
    // and the font is left to Pango.
    if (font.checked < checked_lines) {
        by_pango();
        std::unique_ptr<PangoGlyphString, ReshapedGlyphsFree> ours(pango_glyph_string_new());
        to_glyphs(line, flags, ours.get());
        if (!same_pango_glyphs(ours.get(), out)) {
            font.direct = false;
            return 0;
        }
        ++font.checked;
    } else
        to_glyphs(line, flags, out);
    if (marks || line.local)
        keep_line(std::move(line));
    return 0;
}

Reshaper::Font& Reshaper::font_of(PangoFont* font)
{
    for (auto& f : m_fonts)
        if (f->font == font)
            return *f;
    auto f = std::make_unique<Font>();
    f->font = static_cast<PangoFont*>(g_object_ref(font));
    f->hb = pango_font_get_hb_font(font);
    // Pango's fontconfig fonts keep whether they are hinted where it can be read; any other is Pango's.
    bool fc = std::strcmp(g_type_name(G_OBJECT_TYPE(font)), "PangoCairoFcFont") == 0;
    if (f->hb && fc) {
        hb_face_t* face = hb_font_get_face(f->hb);
        // Pango marks a glyph of a font with colour glyphs as drawn in colour: such fonts are its own.
        f->direct = !hb_ot_color_has_layers(face) && !hb_ot_color_has_png(face) && !hb_ot_color_has_svg(face);
        f->hinted = reinterpret_cast<PangoFcFont*>(font)->is_hinted;
        hb_feature_t features[32];
        guint n = 0;
        pango_font_get_features(font, features, 32, &n);
        f->features.assign(features, features + n);
        if (f->direct)
            f->sieve = sieve_of(hb_font_get_face(f->hb), f->hb);
    }
    m_fonts.push_back(std::move(f));
    return *m_fonts.back();
}

// The sieve a font of the face has, else a new one: the home screen's eight fonts are three faces, and
// each sieve reads its face's lookups (some 3M instructions of the first frame with one a font).
std::shared_ptr<FeatureSieve> Reshaper::sieve_of(hb_face_t* face, hb_font_t* font)
{
    for (auto const& f : m_fonts)
        if (f->sieve && hb_font_get_face(f->hb) == face)
            return f->sieve;
    return std::make_shared<FeatureSieve>(font);
}

// Whether the font's marks let a line be cut inside its words, as a font that kerns no pairs of letters
// does, from its first line with enough of them to tell.
void Reshaper::learn_cuts(Font& font, Line const& line)
{
    int inside = 0, clear = 0;
    for (std::size_t k = 1; k < line.info.size(); ++k) {
        auto const& g = line.info[k];
        if (g.cluster == line.info[k - 1].cluster || line.text[g.cluster - 1] == ' ')
            continue;
        ++inside;
        if (!(g.mask & unsafe_cut))
            ++clear;
    }
    if (inside < 8)
        return;
    font.cuts_known = true;
    font.cuts_in_words = 2 * clear >= inside;
}

// Appends the glyphs HarfBuzz gives the line's text from `from` on, the text before as its context, as
// Pango sets its buffer up for an item; HarfBuzz marks where its glyphs may be cut and joined again.
void Reshaper::shape_span(Line& line, std::size_t from, bool marks)
{
    if (!m_buffer)
        m_buffer = hb_buffer_create();
    hb_buffer_clear_contents(m_buffer);
    hb_buffer_set_direction(m_buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(m_buffer, line.script);
    hb_buffer_set_language(m_buffer, line.language);
    hb_buffer_set_cluster_level(m_buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_set_flags(m_buffer,
        hb_buffer_flags_t(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT
            | (marks ? HB_BUFFER_FLAG_PRODUCE_UNSAFE_TO_CONCAT : HB_BUFFER_FLAG_DEFAULT)));
    hb_buffer_set_invisible_glyph(m_buffer, PANGO_GLYPH_EMPTY);
    hb_buffer_add_utf8(
        m_buffer, line.text.data(), int(line.text.size()), unsigned(from), int(line.text.size() - from));
    m_features = line.font->features;
    m_features.insert(m_features.end(), line.idle.begin(), line.idle.end());
    hb_shape(line.font->hb, m_buffer, m_features.data(), unsigned(m_features.size()));
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(m_buffer, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(m_buffer, &n);
    line.info.insert(line.info.end(), info, info + n);
    line.pos.insert(line.pos.end(), pos, pos + n);
}

// The text shaped from the latest cut before its first change where the base's glyphs may be cut and
// joined, if the glyphs shaped after it may be joined there too (HarfBuzz's rule for splicing a run): the
// base's glyphs before the cut stand.
bool Reshaper::reshape(Line& base, std::string_view text, Line& out, std::size_t& from)
{
    // HarfBuzz's marks of where glyphs may be cut hold for the features it shaped with: a line whose text
    // sets off a feature the base's left idle is shaped whole.
    if (!FeatureSieve::same_features(base.idle, out.idle))
        return false;
    if (base.local && out.local)
        return reshape_locally(base, text, out, from);
    std::size_t alike = common_prefix(base.text, text);
    int tried = 0;
    for (std::size_t k = base.info.size(); k-- > 1 && tried < cuts_tried;) {
        auto const& g = base.info[k];
        if (g.cluster > alike || g.cluster == base.info[k - 1].cluster || (g.mask & unsafe_cut))
            continue;
        std::size_t cut = g.cluster;
        out.info.assign(base.info.begin(), base.info.begin() + long(k));
        out.pos.assign(base.pos.begin(), base.pos.begin() + long(k));
        out.taken = k;
        if (cut == text.size()) {
            from = cut;
            return true;
        }
        ++tried;
        shape_span(out, cut, true);
        if (out.info.size() > k && out.info[k].cluster == cut && !(out.info[k].mask & unsafe_cut)) {
            from = cut;
            return std::none_of(
                out.info.begin() + long(k), out.info.end(), [](auto const& g) { return g.codepoint == 0; });
        }
    }
    return false;
}

// A line that shapes locally, from the glyph before its first changed character: that glyph's place
// follows the character after it, those before stand.
bool Reshaper::reshape_locally(Line& base, std::string_view text, Line& out, std::size_t& from)
{
    std::size_t alike = common_prefix(base.text, text);
    auto inside = [](std::string_view t, std::size_t i) { return i < t.size() && (t[i] & 0xc0) == 0x80; };
    while (alike > 0 && (inside(base.text, alike) || inside(text, alike)))
        --alike;
    std::size_t changed = base.info.size();
    while (changed > 0 && base.info[changed - 1].cluster >= alike)
        --changed;
    if (changed < 2)
        return false;
    std::size_t kept = changed - 1;
    std::size_t cut = base.info[kept].cluster;
    // The base's glyphs are taken over, not copied: the line shaped takes its place, or where it cannot
    // the base is dropped (its font let go).
    out.info = std::move(base.info);
    out.pos = std::move(base.pos);
    out.glyphs = std::move(base.glyphs);
    out.clusters = std::move(base.clusters);
    out.converted = std::min(base.converted, kept);
    out.flags = base.flags;
    out.taken = kept;
    base.font = nullptr;
    out.info.resize(kept);
    out.pos.resize(kept);
    shape_local_span(out, cut);
    from = cut;
    return std::none_of(
        out.info.begin() + long(kept), out.info.end(), [](auto const& g) { return g.codepoint == 0; });
}

void Reshaper::shape_local_span(Line& line, std::size_t from)
{
    std::string_view span = std::string_view(line.text).substr(from);
    if (span.size() > span_bytes) {
        shape_span(line, from, false);
        return;
    }
    for (auto const& s : m_spans)
        if (s.text == span && s.font == line.font && s.script == line.script && s.language == line.language
            && FeatureSieve::same_features(s.idle, line.idle)) {
            std::size_t k = line.info.size();
            line.info.insert(line.info.end(), s.info.begin(), s.info.end());
            line.pos.insert(line.pos.end(), s.pos.begin(), s.pos.end());
            for (; k < line.info.size(); ++k)
                line.info[k].cluster += unsigned(from);
            return;
        }
    std::size_t k = line.info.size();
    shape_span(line, from, false);
    if (m_spans.size() < spans_kept)
        m_spans.emplace_back();
    Span& s = m_spans[m_next_span];
    m_next_span = (m_next_span + 1) % spans_kept;
    s.font = line.font;
    s.script = line.script;
    s.language = line.language;
    s.idle = line.idle;
    s.text = span;
    s.info.assign(line.info.begin() + long(k), line.info.end());
    s.pos.assign(line.pos.begin() + long(k), line.pos.end());
    for (auto& g : s.info)
        g.cluster -= unsigned(from);
}

// Pango's glyphs from HarfBuzz's, as pango_shape_item makes them: clusters as byte offsets, y offsets
// upward, and its rounding of a hinted font's advances or of every position of another.
void Reshaper::to_glyphs(Line& line, PangoShapeFlags flags, PangoGlyphString* out)
{
    int n = int(line.info.size());
    pango_glyph_string_set_size(out, n);
    // The glyphs kept from the line it was shaped again from, as made then.
    int kept = line.flags == flags ? int(std::min(line.converted, line.info.size())) : 0;
    std::copy_n(line.glyphs.begin(), kept, out->glyphs);
    std::copy_n(line.clusters.begin(), kept, out->log_clusters);
    bool round = flags & PANGO_SHAPE_ROUND_POSITIONS;
    int last = kept > 0 ? out->log_clusters[kept - 1] : -1;
    for (int i = kept; i < n; ++i) {
        auto const& info = line.info[std::size_t(i)];
        auto const& pos = line.pos[std::size_t(i)];
        PangoGlyphInfo& g = out->glyphs[i];
        g.glyph = info.codepoint;
        out->log_clusters[i] = int(info.cluster);
        g.attr.is_cluster_start = int(info.cluster) != last;
        g.attr.is_color = 0;
        last = int(info.cluster);
        g.geometry.width = pos.x_advance;
        g.geometry.x_offset = pos.x_offset;
        g.geometry.y_offset = -pos.y_offset;
        if (g.geometry.width < 0) {
            g.geometry.width = -g.geometry.width;
            g.geometry.x_offset += g.geometry.width;
        }
        if (round) {
            g.geometry.width = PANGO_UNITS_ROUND(g.geometry.width);
            if (!line.font->hinted) {
                g.geometry.x_offset = PANGO_UNITS_ROUND(g.geometry.x_offset);
                g.geometry.y_offset = PANGO_UNITS_ROUND(g.geometry.y_offset);
            }
        }
    }
    line.glyphs.assign(out->glyphs, out->glyphs + n);
    line.clusters.assign(out->log_clusters, out->log_clusters + n);
    line.converted = std::size_t(n);
    line.flags = flags;
}

} // namespace ui
