#pragma once

// A line shaped again after an edit near its end: the glyphs before the last point HarfBuzz calls safe to
// break and to join, or for a line that shapes locally (FeatureSieve) those before the glyph before the
// edit, are kept from a line shaped before, the rest shaped with HarfBuzz alone, as pango_shape_item
// would shape the whole line.

#include <ui/text/feature_sieve.hpp>

#include <pango/pango.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class Reshaper {
public:
    Reshaper() = default;
    Reshaper(Reshaper const&) = delete;
    Reshaper& operator=(Reshaper const&) = delete;
    ~Reshaper();

    // The glyphs pango_shape_item gives `item` over the whole of `text` (the item at offset 0, its length the
    // text's), into `out`; `attrs` gives the text's log attributes where Pango shapes it. Returns the byte
    // HarfBuzz shaped from: 0 for the whole line, more where the glyphs before it are a line's kept from
    // before, `text.size()` where all of them are.
    std::size_t shape(PangoItem* item, std::string_view text, std::function<PangoLogAttr*()> const& attrs,
        PangoShapeFlags flags, PangoGlyphString* out);
    // What the last shape made: the line it keeps (0 for none) and the line before it whose first
    // `taken` glyphs it took, as that line had them (0 for none). Each line kept is told by its own number.
    struct Made {
        std::uint64_t line = 0, base = 0;
        std::size_t taken = 0;
    };
    Made const& made() const { return m_made; }

private:
    // What shaping in a font takes from Pango besides its HarfBuzz font.
    struct Font {
        PangoFont* font = nullptr; // a reference of its own
        hb_font_t* hb = nullptr;
        bool direct = false; // shaped here: no colour glyphs, a Pango fontconfig font, as alike as checked
        bool hinted = false; // Pango rounds only a hinted font's advances, every position of another's
        int checked = 0; // lines shaped whole and found as Pango shapes them
        bool cuts_known = false, cuts_in_words = false; // whether its marks let a word be cut
        std::vector<hb_feature_t> features;
        // Of the font's face: the lookups, the glyphs a character maps to and the judgments are the
        // face's, so the face's every size shaped here shares one.
        std::shared_ptr<FeatureSieve> sieve;
    };
    // A line shaped here as HarfBuzz gave it, before Pango's rounding, with its marks of where it may be cut.
    struct Line {
        Font const* font = nullptr;
        hb_script_t script {};
        hb_language_t language {};
        std::string text;
        std::vector<hb_glyph_info_t> info;
        std::vector<hb_glyph_position_t> pos;
        std::vector<hb_feature_t> idle; // switched off for its text (FeatureSieve), as it was shaped
        bool local = false; // its glyphs its characters', each placed by the character after it alone
        // Its glyphs as Pango's, as to_glyphs made them under `flags`: the first `converted` stand for a
        // line shaped again from it, whose first glyphs are its own.
        std::vector<PangoGlyphInfo> glyphs;
        std::vector<int> clusters;
        std::size_t converted = 0;
        PangoShapeFlags flags = PANGO_SHAPE_NONE;
        std::uint64_t number = 0;
        std::size_t taken = 0; // glyphs taken from the line it was shaped again from
    };

    Font& font_of(PangoFont* font);
    std::shared_ptr<FeatureSieve> sieve_of(hb_face_t* face, hb_font_t* font);
    static Line line_for(Font& font, PangoAnalysis const& a, std::string_view text);
    Line* most_alike(Line const& line);
    void keep_line(Line&& line);
    static void learn_cuts(Font& font, Line const& line);
    void shape_span(Line& line, std::size_t from, bool marks);
    bool reshape(Line& base, std::string_view text, Line& out, std::size_t& from);
    bool reshape_locally(Line& base, std::string_view text, Line& out, std::size_t& from);
    static void to_glyphs(Line& line, PangoShapeFlags flags, PangoGlyphString* out);
    // The glyphs of a line's text from `from` on as shape_span gives them without marks, where a line
    // that shapes locally ended in the same few characters before.
    void shape_local_span(Line& line, std::size_t from);

    std::vector<std::unique_ptr<Font>> m_fonts; // each kept while the shaper is
    // The last few lines shaped here, the latest first: a field typed into, a label that counts.
    std::vector<Line> m_lines;
    hb_buffer_t* m_buffer = nullptr;
    std::vector<hb_feature_t> m_features; // as HarfBuzz is given them: the font's and the line's idle ones
    // The last few ends of lines that shape locally, shaped from the glyph before an edit: what a glyph of
    // such a line is and where it goes follow from its character and the one after it, so the same
    // characters typed after one another again are shaped alike, whatever precedes them. Clusters are
    // from the span's start.
    struct Span {
        Font const* font = nullptr;
        hb_script_t script {};
        hb_language_t language {};
        std::vector<hb_feature_t> idle;
        std::string text;
        std::vector<hb_glyph_info_t> info;
        std::vector<hb_glyph_position_t> pos;
    };
    std::vector<Span> m_spans;
    Made m_made;
    std::uint64_t m_numbered = 0;
    std::size_t m_next_span = 0; // the one replaced next
};

} // namespace ui
