#pragma once

// The substitution features a text cannot set off: a feature none of whose lookups can match a run of
// the text's glyphs, nor of what the lookups that can match make of them. HarfBuzz runs every lookup
// of a feature over every glyph even where none of them matches; for a word of Inter its glyph
// compositions and contextual forms cost about as much as the rest of its shaping. Switched off for
// such a text, they leave its glyphs as HarfBuzz gives them with them on.

#include <hb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace ui {

class FeatureSieve {
public:
    // `font` is kept referenced while the sieve is.
    explicit FeatureSieve(hb_font_t* font);
    FeatureSieve(FeatureSieve const&) = delete;
    FeatureSieve& operator=(FeatureSieve const&) = delete;
    ~FeatureSieve();

    // The features to switch off, beside `features`, for `text` shaped in `script` and `language`: none
    // where the text holds a character this does not judge (a mark or anything past U+02FF, a soft
    // hyphen, one the font has no glyph for) or the font's substitutions vary with its axes. Valid until
    // the next call.
    std::span<hb_feature_t const> idle(
        std::string_view text, hb_script_t script, hb_language_t language, std::span<hb_feature_t const> features);

private:
    // A glyph or a set of glyphs from the table, one of which a match needs.
    using Need = std::uint32_t; // a glyph id, or set_need + an index into m_sets
    static constexpr Need set_need = 0x80000000u;
    struct Lookup {
        bool read = false;
        bool always = false; // a form not judged here: taken to match
        std::vector<std::vector<Need>> ways; // a match needs each glyph or set of one of these
        std::vector<hb_codepoint_t> made; // every glyph it can put in
    };
    // The lookups a shaping of a script and language with given features runs, and the features whose
    // lookups they are.
    struct Plan {
        hb_script_t script {};
        hb_language_t language {};
        std::vector<hb_feature_t> features;
        std::vector<unsigned> lookups;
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
    bool read_table();
    Lookup& lookup(unsigned index);
    void read_subtable(Lookup& l, unsigned type, std::size_t at);
    std::vector<hb_codepoint_t> coverage(std::size_t at);
    Need set_of(std::size_t coverage_at);
    Plan const& plan_for(hb_script_t script, hb_language_t language, std::span<hb_feature_t const> features);
    std::vector<hb_feature_t> judge(Plan const& plan, std::vector<hb_codepoint_t> const& glyphs);

    hb_font_t* m_font = nullptr;
    hb_face_t* m_face = nullptr;
    hb_blob_t* m_blob = nullptr;
    std::span<std::uint8_t const> m_table; // GSUB
    bool m_tried = false, m_usable = false, m_bad = false;
    std::size_t m_lookup_list = 0;
    unsigned m_glyph_count = 0;
    std::vector<Lookup> m_lookups;
    std::vector<std::vector<hb_codepoint_t>> m_sets; // sorted
    std::map<std::size_t, Need> m_set_at; // a coverage table read once
    std::map<hb_tag_t, std::vector<unsigned>> m_feature_lookups;
    std::vector<std::unique_ptr<Plan>> m_plans;
    std::array<hb_codepoint_t, 128> m_ascii {}; // its glyph, 0 for none, once looked up
    std::array<bool, 128> m_ascii_known {};
    std::map<Key, std::vector<hb_feature_t>> m_judged;
    std::vector<hb_codepoint_t> m_glyphs; // scratch
};

} // namespace ui
