// The features a text leaves idle, switched off, leave its glyphs as HarfBuzz shapes them with every
// feature on, in the fonts the application draws with.

#include <ui/text/feature_sieve.hpp>

#include <pango/pangocairo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

struct Shaped {
    std::vector<hb_glyph_info_t> info;
    std::vector<hb_glyph_position_t> pos;
};

// `text` from byte `from` on, the text before as its context.
Shaped shape(hb_font_t* font, std::string const& text, hb_language_t language,
    std::span<hb_feature_t const> features, std::size_t from = 0)
{
    std::unique_ptr<hb_buffer_t, void (*)(hb_buffer_t*)> b(hb_buffer_create(), hb_buffer_destroy);
    hb_buffer_set_direction(b.get(), HB_DIRECTION_LTR);
    hb_buffer_set_script(b.get(), HB_SCRIPT_LATIN);
    hb_buffer_set_language(b.get(), language);
    hb_buffer_set_cluster_level(b.get(), HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_add_utf8(b.get(), text.data(), int(text.size()), unsigned(from), int(text.size() - from));
    hb_shape(font, b.get(), features.data(), unsigned(features.size()));
    unsigned n = 0;
    auto* info = hb_buffer_get_glyph_infos(b.get(), &n);
    auto* pos = hb_buffer_get_glyph_positions(b.get(), &n);
    return { { info, info + n }, { pos, pos + n } };
}

std::string glyphs_of(Shaped const& s, std::size_t first = 0, std::size_t end = std::string::npos)
{
    std::string out;
    for (std::size_t i = first; i < std::min(end, s.info.size()); ++i)
        out += std::to_string(s.info[i].codepoint) + "@" + std::to_string(s.info[i].cluster) + ":"
            + std::to_string(s.pos[i].x_advance) + "," + std::to_string(s.pos[i].x_offset) + ","
            + std::to_string(s.pos[i].y_offset) + " ";
    return out;
}

std::string tags_of(std::span<hb_feature_t const> features)
{
    std::string out;
    for (auto const& f : features) {
        char tag[5] = {};
        hb_tag_to_string(f.tag, tag);
        out += std::string(tag) + " ";
    }
    return out;
}

// Texts that set off contextual forms (3x4, arrows, the colon between digits), ligatures, fractions,
// the compositions of i and j and the locale forms of Dutch, Turkish and Catalan, among texts that set
// off none, accented letters below U+0300, and texts the sieve does not judge (a combining mark, a
// soft hyphen, a character the font lacks). A text said to shape locally has at every character the
// glyphs before it of the whole text's shaping and, from the glyph before it on, those of the text
// shaped from there. One sieve serves every size of its face: made from one size, it judges for two.
TEST(FeatureSieve, ATextShapedWithoutItsIdleFeaturesHasTheGlyphsOfOneShapedWithAll)
{
    std::vector<std::string> const texts
        = { "abcdefghabcdefghabcdefgh", "Type here", "AVATAR Type WAVE To fly", "affine effigy baffle ffi fl",
              "12:30 1,000.75 2024-06-01", "3x4 (Hi) a->b <= => -- --- <-> ->", "1/2 3/4 10/20",
              "i j ij IJ fijn IJsselmeer", "ĳ", "café naïve Ørsted ß ÿ", "l·l col·lecció", "İstanbul fi",
              "x:y 9:41 A:B", "#hash @at $5 %", "zero 0 O o", "a\xcc\x81 e\xcc\x88", "soft\xc2\xadhyphen",
              "a\xe2\x80\x8d"
              "b",
              "\xe4\xb8\xad", "\t tab", "" };
    std::unique_ptr<PangoFontMap, void (*)(void*)> map(pango_cairo_font_map_new(), g_object_unref);
    std::unique_ptr<PangoContext, void (*)(void*)> context(
        pango_font_map_create_context(map.get()), g_object_unref);
    bool idle_somewhere = false, local_somewhere = false;
    using Font = std::unique_ptr<PangoFont, void (*)(void*)>;
    auto load = [&](std::string const& name) {
        std::unique_ptr<PangoFontDescription, void (*)(PangoFontDescription*)> d(
            pango_font_description_from_string(name.c_str()), pango_font_description_free);
        return Font(pango_font_map_load_font(map.get(), context.get(), d.get()), g_object_unref);
    };
    for (char const* face : { "Inter", "Inter Bold", "DejaVu Sans", "DejaVu Sans Mono" }) {
        Font made_from = load(std::string(face) + " 9");
        ASSERT_TRUE(made_from) << face;
        FeatureSieve sieve(pango_font_get_hb_font(made_from.get()));
        for (char const* size : { " 16", " 13" }) {
            std::string family = std::string(face) + size;
            Font font = load(family);
            ASSERT_TRUE(font) << family;
            hb_font_t* hb = pango_font_get_hb_font(font.get());
            ASSERT_EQ(hb_font_get_face(hb), hb_font_get_face(pango_font_get_hb_font(made_from.get())))
                << family;
            for (char const* lang : { "en", "nl", "tr", "ca" }) {
                hb_language_t language = hb_language_from_string(lang, -1);
                for (auto const& text : texts) {
                    SCOPED_TRACE(std::string(family) + " " + lang + ": \"" + text + "\"");
                    auto sifted = sieve.sift(text, HB_SCRIPT_LATIN, language, {});
                    auto const& off = sifted.idle;
                    SCOPED_TRACE("idle: " + tags_of(off) + (sifted.local ? "(local)" : ""));
                    auto whole = shape(hb, text, language, {});
                    EXPECT_EQ(glyphs_of(shape(hb, text, language, off)), glyphs_of(whole));
                    idle_somewhere = idle_somewhere || !off.empty();
                    local_somewhere = local_somewhere || sifted.local;
                    for (std::size_t i = 1; sifted.local && i < whole.info.size(); ++i) {
                        std::size_t at = whole.info[i].cluster;
                        auto before = shape(hb, text.substr(0, at), language, off);
                        auto after = shape(hb, text, language, off, whole.info[i - 1].cluster);
                        ASSERT_EQ(glyphs_of(before, 0, i - 1), glyphs_of(whole, 0, i - 1)) << "before " << at;
                        ASSERT_EQ(glyphs_of(after), glyphs_of(whole, i - 1))
                            << "from the glyph before " << at;
                    }
                    // Asked again, from the memo.
                    auto const& again = sieve.sift(text, HB_SCRIPT_LATIN, language, {});
                    EXPECT_EQ(tags_of(again.idle), tags_of(off));
                    EXPECT_EQ(again.local, sifted.local);
                }
            }
        }
    }
    EXPECT_TRUE(idle_somewhere);
    EXPECT_TRUE(local_somewhere);
}

// Inter's letters set off neither its compositions nor its contextual forms, and shape locally (it kerns
// by pairs); its digits and an x between them set off the contextual forms; a feature the caller sets
// is left to it.
TEST(FeatureSieve, InterLeavesItsCompositionsAndContextualFormsIdleForLettersAlone)
{
    std::unique_ptr<PangoFontMap, void (*)(void*)> map(pango_cairo_font_map_new(), g_object_unref);
    std::unique_ptr<PangoContext, void (*)(void*)> context(
        pango_font_map_create_context(map.get()), g_object_unref);
    std::unique_ptr<PangoFontDescription, void (*)(PangoFontDescription*)> d(
        pango_font_description_from_string("Inter 16"), pango_font_description_free);
    std::unique_ptr<PangoFont, void (*)(void*)> font(
        pango_font_map_load_font(map.get(), context.get(), d.get()), g_object_unref);
    FeatureSieve sieve(pango_font_get_hb_font(font.get()));
    auto en = hb_language_from_string("en", -1);
    auto idle = [&](std::string const& text, std::span<hb_feature_t const> features = {}) {
        return tags_of(sieve.sift(text, HB_SCRIPT_LATIN, en, features).idle);
    };
    EXPECT_TRUE(sieve.sift("abcdefgh", HB_SCRIPT_LATIN, en, {}).local);
    EXPECT_TRUE(sieve.sift("AVATAR Type WAVE", HB_SCRIPT_LATIN, en, {}).local);
    // An i or a j composes with a mark after it only; the fraction forms run about a fraction slash only.
    EXPECT_TRUE(sieve.sift("official fijn", HB_SCRIPT_LATIN, en, {}).local);
    EXPECT_NE(idle("official fijn").find("ccmp"), std::string::npos);
    EXPECT_FALSE(sieve.sift("3x4", HB_SCRIPT_LATIN, en, {}).local);
    EXPECT_NE(idle("abcdefgh").find("calt"), std::string::npos);
    EXPECT_NE(idle("abcdefgh").find("ccmp"), std::string::npos);
    EXPECT_EQ(idle("3x4").find("calt"), std::string::npos);
    hb_feature_t calt { HB_TAG('c', 'a', 'l', 't'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END };
    EXPECT_EQ(idle("abcdefgh", std::span(&calt, 1)).find("calt"), std::string::npos);
}

} // namespace
