#pragma once

// What a font's lookups can do to a text, judged from its glyphs. A substitution feature none of whose
// lookups can match a run of the text's glyphs, nor of what the lookups that can match make of them,
// is idle: HarfBuzz runs every lookup of a feature over every glyph even where none of them matches,
// and for a word of Inter its glyph compositions and contextual forms cost about as much as the rest
// of its shaping. Switched off for such a text, they leave its glyphs as HarfBuzz gives them with them
// on. A text no substitution can touch, whose positioning lookups that can match only move a glyph by
// itself or by the glyph after it (kerning by pairs), shapes locally: each glyph is its character's, and
// where it goes depends on the character after it alone.

#include <hb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

namespace ui {

class FeatureSieve {
public:
    struct Sifted {
        std::vector<hb_feature_t> idle; // to switch off, beside the features asked for
        bool local = false;
    };

    // `font` is kept referenced while the sieve is.
    explicit FeatureSieve(hb_font_t* font);
    FeatureSieve(FeatureSieve const&) = delete;
    FeatureSieve& operator=(FeatureSieve const&) = delete;
    ~FeatureSieve();

    // What `text` shaped in `script` and `language` with `features` leaves idle, and whether it shapes
    // locally: nothing and no where the text holds a character this does not judge (a mark or anything
    // past U+02FF, a soft hyphen, one the font has no glyph for) or the font's lookups vary with its
    // axes. Valid until the next call.
    Sifted const& sift(std::string_view text, hb_script_t script, hb_language_t language,
        std::span<hb_feature_t const> features);
    // Whether two lists set the same features over the same ranges, in the same order.
    static bool same_features(std::span<hb_feature_t const> a, std::span<hb_feature_t const> b);

private:
    // A glyph or a set of glyphs from the table, one of which a match needs.
    using Need = std::uint32_t; // a glyph id, or set_need + an index into m_sets
    static constexpr Need set_need = 0x80000000u;
    enum class Table { Substitution, Positioning };
    struct Lookup {
        bool read = false;
        bool always = false; // a form not judged here: taken to match
        bool local = false; // positions a glyph by itself or by the glyph after it only
        // A match needs each glyph or set of one of its ways: the ways' needs one after another, and
        // where each way's end.
        std::vector<Need> needs;
        std::vector<std::uint32_t> ends;
        // The ways by their first need: where each run of ways that start alike starts, and their end.
        std::vector<std::uint32_t> groups;
        void way(std::initializer_list<Need> n) { needs.insert(needs.end(), n), end_way(); }
        void end_way() { ends.push_back(std::uint32_t(needs.size())); }
        std::vector<hb_codepoint_t> made; // every glyph it can put in, once made_known
        bool made_known = false;
    };
    // The lookups a shaping of a script and language with given features runs, and the substitution
    // features whose lookups they are.
    struct Plan {
        hb_script_t script {};
        hb_language_t language {};
        std::vector<hb_feature_t> features;
        std::vector<unsigned> substitutions, positionings;
        std::vector<char> dormant; // of the substitutions: never run on a judged text
        std::vector<hb_tag_t> tags;
    };
    // What a text's characters were judged to leave idle, by the characters (ASCII) or the glyphs.
    struct Key {
        Plan const* plan = nullptr;
        std::array<std::uint64_t, 2> ascii {};
        std::vector<hb_codepoint_t> glyphs;
        auto operator<=>(Key const&) const = default;
    };

    std::uint16_t u16(std::size_t at); // 0 past the table's end, and m_bad set
    std::uint32_t u32(std::size_t at);
    bool read_tables();
    bool read_header(
        Table table, hb_blob_t*& blob, std::span<std::uint8_t const>& data, std::size_t& lookups);
    Lookup& lookup(Table table, unsigned index);
    std::vector<hb_codepoint_t> const& made_by(Lookup& l, unsigned index);
    void read_subtable(Lookup& l, Table table, unsigned type, std::size_t at);
    void read_context(Lookup& l, bool chained, std::size_t at);
    void read_rule_sets(Lookup& l, bool chained, unsigned format, std::size_t at);
    void read_positioning(Lookup& l, unsigned type, unsigned format, std::size_t at);
    void read_ligatures(Lookup& l, std::size_t at);
    void coverage_lists(std::vector<Need>& way, std::size_t at, std::size_t from, int lists);
    std::vector<hb_codepoint_t> coverage(std::size_t at);
    Need set_of(std::size_t coverage_at);
    Need need_of(std::vector<hb_codepoint_t> glyphs);
    Need in_class(std::size_t coverage_at, std::size_t classes, unsigned c);
    Plan const& plan_for(hb_script_t script, hb_language_t language, std::span<hb_feature_t const> features);
    Sifted judge(Plan const& plan, std::vector<hb_codepoint_t> const& glyphs);

    hb_font_t* m_font = nullptr;
    hb_face_t* m_face = nullptr;
    hb_blob_t* m_gsub_blob = nullptr;
    hb_blob_t* m_gpos_blob = nullptr;
    std::span<std::uint8_t const> m_gsub, m_gpos;
    std::span<std::uint8_t const> m_reading; // the table u16 reads
    Table m_current = Table::Substitution; // and which it is
    bool m_tried = false, m_usable = false, m_bad = false;
    bool m_positions_elsewhere = false; // kerns with the old kerning table, or AAT's
    std::size_t m_gsub_lookups = 0, m_gpos_lookups = 0; // where their lookup lists start
    std::vector<Lookup> m_substitutions, m_positionings;
    std::vector<std::vector<hb_codepoint_t>> m_sets; // sorted
    std::map<std::pair<Table, std::size_t>, Need> m_set_at; // a coverage table read once
    std::map<std::pair<Table, std::size_t>, std::map<unsigned, std::vector<hb_codepoint_t>>> m_classes;
    std::map<std::tuple<Table, std::size_t, std::size_t, unsigned>, Need> m_class_needs;
    std::map<hb_tag_t, std::vector<unsigned>> m_feature_lookups;
    std::vector<std::unique_ptr<Plan>> m_plans;
    std::array<hb_codepoint_t, 128> m_ascii {}; // its glyph, 0 for none, once looked up
    std::array<bool, 128> m_ascii_known {};
    std::map<Key, Sifted> m_judged;
    std::vector<hb_codepoint_t> m_glyphs; // scratch
};

} // namespace ui
