#include <ui/text/feature_sieve.hpp>

#include <hb-ot.h>

#include <algorithm>
#include <optional>

namespace ui {

namespace {

    // Texts judged before the memo starts again.
    constexpr std::size_t judged_kept = 256;

} // namespace

bool FeatureSieve::same_features(std::span<hb_feature_t const> a, std::span<hb_feature_t const> b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](auto const& x, auto const& y) {
        return x.tag == y.tag && x.value == y.value && x.start == y.start && x.end == y.end;
    });
}

FeatureSieve::FeatureSieve(hb_font_t* font)
    : m_font(hb_font_reference(font))
    , m_face(hb_font_get_face(font))
{
}

FeatureSieve::~FeatureSieve()
{
    for (auto* blob : { m_gsub_blob, m_gpos_blob })
        if (blob)
            hb_blob_destroy(blob);
    hb_font_destroy(m_font);
}

namespace {

    // The characters of an ASCII text as bits, in the one pass that finds it is one.
    template<typename Bits> bool ascii_bits(std::string_view text, Bits& bits)
    {
        for (char c : text) {
            auto b = static_cast<unsigned char>(c);
            if (b >= 0x80)
                return false;
            bits[b / 64] |= std::uint64_t(1) << (b % 64);
        }
        return true;
    }

    // The glyphs of a text of two-byte characters below U+0300 only (no mark, nothing the normaliser
    // would take apart), sorted, each once; false for any other text.
    template<typename GlyphOf, typename Glyphs>
    bool two_byte_glyphs(std::string_view text, GlyphOf const& glyph_of, Glyphs& glyphs)
    {
        for (std::size_t i = 0; i < text.size();) {
            auto b = static_cast<unsigned char>(text[i]);
            hb_codepoint_t c = b;
            if (b >= 0x80) {
                auto n = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
                if (b < 0xc2 || b > 0xcb || (n & 0xc0) != 0x80)
                    return false;
                c = (hb_codepoint_t(b & 0x1f) << 6) | (n & 0x3f);
                if (c == 0xad) // a soft hyphen: HarfBuzz hides it
                    return false;
                ++i;
            }
            ++i;
            glyphs.push_back(glyph_of(c));
        }
        std::sort(glyphs.begin(), glyphs.end());
        glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
        return true;
    }

} // namespace

FeatureSieve::Sifted const& FeatureSieve::sift(
    std::string_view text, hb_script_t script, hb_language_t language, std::span<hb_feature_t const> features)
{
    static Sifted const none;
    if (!m_tried) {
        m_tried = true;
        m_usable = read_tables();
    }
    if (!m_usable)
        return none;
    Plan const& plan = plan_for(script, language, features);
    Key key;
    key.plan = &plan;
    bool ascii = ascii_bits(text, key.ascii);
    m_glyphs.clear();
    auto glyph_of = [&](hb_codepoint_t c) -> hb_codepoint_t {
        if (c < 128 && m_ascii_known[c])
            return m_ascii[c];
        hb_codepoint_t g = 0;
        if (!hb_font_get_nominal_glyph(m_font, c, &g))
            g = 0;
        if (c < 128)
            m_ascii_known[c] = true, m_ascii[c] = g;
        return g;
    };
    if (ascii) {
        if (auto it = m_judged.find(key); it != m_judged.end())
            return it->second;
        for (unsigned c = 0; c < 128; ++c)
            if (key.ascii[c / 64] >> (c % 64) & 1)
                m_glyphs.push_back(glyph_of(c));
    } else {
        key.ascii = {};
        if (!two_byte_glyphs(text, glyph_of, m_glyphs))
            return none;
        key.glyphs = m_glyphs;
        if (auto it = m_judged.find(key); it != m_judged.end())
            return it->second;
    }
    Sifted judged;
    if (std::find(m_glyphs.begin(), m_glyphs.end(), 0u) == m_glyphs.end())
        judged = judge(plan, m_glyphs);
    if (m_judged.size() >= judged_kept)
        m_judged.clear();
    return m_judged.emplace(std::move(key), std::move(judged)).first->second;
}

std::uint16_t FeatureSieve::u16(std::size_t at)
{
    if (at + 2 > m_reading.size()) {
        m_bad = true;
        return 0;
    }
    return std::uint16_t(m_reading[at] << 8 | m_reading[at + 1]);
}

std::uint32_t FeatureSieve::u32(std::size_t at)
{
    return std::uint32_t(u16(at)) << 16 | u16(at + 2);
}

// The substitution and positioning tables' lookups, and which features hold the substitutions. A font
// whose lookups vary with its axes, or that substitutes with the tables of another format, is not
// judged; one that positions with the old kerning table or another format's does not shape locally.
bool FeatureSieve::read_tables()
{
    auto has_table = [&](hb_tag_t tag) {
        hb_blob_t* blob = hb_face_reference_table(m_face, tag);
        bool present = hb_blob_get_length(blob) > 0;
        hb_blob_destroy(blob);
        return present;
    };
    if (has_table(HB_TAG('m', 'o', 'r', 'x')))
        return false;
    m_positions_elsewhere = has_table(HB_TAG('k', 'e', 'r', 'n')) || has_table(HB_TAG('k', 'e', 'r', 'x'))
        || has_table(HB_TAG('t', 'r', 'a', 'k'));
    if (!read_header(Table::Substitution, m_gsub_blob, m_gsub, m_gsub_lookups)
        || !read_header(Table::Positioning, m_gpos_blob, m_gpos, m_gpos_lookups))
        return false;
    unsigned count = hb_ot_layout_table_get_feature_tags(m_face, HB_OT_TAG_GSUB, 0, nullptr, nullptr);
    std::vector<hb_tag_t> tags(count);
    hb_ot_layout_table_get_feature_tags(m_face, HB_OT_TAG_GSUB, 0, &count, tags.data());
    for (unsigned i = 0; i < count; ++i) {
        unsigned n = hb_ot_layout_feature_get_lookups(m_face, HB_OT_TAG_GSUB, i, 0, nullptr, nullptr);
        std::vector<unsigned> lookups(n);
        hb_ot_layout_feature_get_lookups(m_face, HB_OT_TAG_GSUB, i, 0, &n, lookups.data());
        auto& of = m_feature_lookups[tags[i]];
        of.insert(of.end(), lookups.begin(), lookups.begin() + n);
    }
    return true;
}

// A table's lookup list, none where the font has no such table.
bool FeatureSieve::read_header(
    Table table, hb_blob_t*& blob, std::span<std::uint8_t const>& data, std::size_t& lookups)
{
    blob = hb_face_reference_table(m_face, table == Table::Substitution ? HB_OT_TAG_GSUB : HB_OT_TAG_GPOS);
    unsigned size = 0;
    char const* bytes = hb_blob_get_data(blob, &size);
    data = { reinterpret_cast<std::uint8_t const*>(bytes), bytes ? size : 0 };
    auto& list = table == Table::Substitution ? m_substitutions : m_positionings;
    if (data.empty())
        return true;
    m_reading = data;
    m_bad = false;
    if (u16(0) != 1 || (u16(2) >= 1 && u32(10) != 0))
        return false;
    lookups = u16(8);
    list.resize(u16(lookups));
    return !m_bad;
}

// A lookup's ways to match, read the first time it is asked for: the glyph a substitution of one glyph
// or a positioning starts on, the glyph and each component of a ligature, a mark and what it attaches
// to, a context's as read_context reads them. A table read past its end leaves the lookup taken to
// match.
FeatureSieve::Lookup& FeatureSieve::lookup(Table table, unsigned index)
{
    static Lookup unknown { true, true, false, {}, {}, {}, {}, true };
    auto& list = table == Table::Substitution ? m_substitutions : m_positionings;
    if (index >= list.size())
        return unknown;
    Lookup& l = list[index];
    if (l.read)
        return l;
    l.read = true;
    m_reading = table == Table::Substitution ? m_gsub : m_gpos;
    m_current = table;
    m_bad = false;
    std::size_t base = table == Table::Substitution ? m_gsub_lookups : m_gpos_lookups;
    std::size_t at = base + u16(base + 2 + 2 * std::size_t(index));
    unsigned type = u16(at), flag = u16(at + 2), subtables = u16(at + 4);
    // Right to left and marks skipped only: the texts judged hold no mark.
    l.local = table == Table::Positioning && (flag & ~0x9u) == 0;
    for (unsigned k = 0; k < subtables && !m_bad; ++k)
        read_subtable(l, table, type, at + u16(at + 6 + 2 * std::size_t(k)));
    if (m_bad)
        l.always = true, l.local = false;
    // The ways of one rule set or ligature set come together and start with the same need.
    for (std::uint32_t w = 0; w < l.ends.size(); ++w) {
        std::uint32_t from = w ? l.ends[w - 1] : 0, last = w > 1 ? l.ends[w - 2] : 0;
        if (w == 0 || from == l.ends[w] || last == from || l.needs[from] != l.needs[last])
            l.groups.push_back(w);
    }
    l.groups.push_back(std::uint32_t(l.ends.size()));
    return l;
}

// Collected the first time the lookup can match: most of a font's never do for the texts judged.
std::vector<hb_codepoint_t> const& FeatureSieve::made_by(Lookup& l, unsigned index)
{
    if (!l.made_known) {
        l.made_known = true;
        hb_set_t* made = hb_set_create();
        hb_ot_layout_lookup_collect_glyphs(m_face, HB_OT_TAG_GSUB, index, nullptr, nullptr, nullptr, made);
        for (hb_codepoint_t g = HB_SET_VALUE_INVALID; hb_set_next(made, &g);)
            l.made.push_back(g);
        hb_set_destroy(made);
    }
    return l.made;
}

// A positioning subtable of a type other than an extension.
void FeatureSieve::read_positioning(Lookup& l, unsigned type, unsigned format, std::size_t at)
{
    switch (type) {
    case 1: // single adjustment
        l.way({ set_of(at + u16(at + 2)) });
        return;
    case 2: // a pair: local where it moves the first glyph only, so the second starts the next pair
        l.way({ set_of(at + u16(at + 2)) });
        if ((format != 1 && format != 2) || u16(at + 6) != 0)
            l.local = false;
        return;
    case 3: // cursive
        l.way({ set_of(at + u16(at + 2)) });
        l.local = false;
        return;
    case 4: // a mark to a base, a ligature or a mark
    case 5:
    case 6:
        l.way({ set_of(at + u16(at + 2)), set_of(at + u16(at + 4)) });
        l.local = false;
        return;
    case 7:
    case 8:
        read_context(l, type == 8, at);
        l.local = false;
        return;
    default:
        break;
    }
    l.always = true;
    l.local = false;
}

// A ligature subtable: a way per ligature, its first glyph and the components after it.
void FeatureSieve::read_ligatures(Lookup& l, std::size_t at)
{
    auto firsts = coverage(at + u16(at + 2));
    std::size_t count = std::min<std::size_t>(u16(at + 4), firsts.size());
    for (std::size_t i = 0; i < count && !m_bad; ++i) {
        std::size_t set = at + u16(at + 6 + 2 * i);
        unsigned ligatures = u16(set);
        for (unsigned j = 0; j < ligatures && !m_bad; ++j) {
            std::size_t lig = set + u16(set + 2 + 2 * std::size_t(j));
            l.needs.push_back(firsts[i]);
            for (unsigned k = 1; k < u16(lig + 2) && !m_bad; ++k)
                l.needs.push_back(u16(lig + 4 + 2 * std::size_t(k - 1)));
            l.end_way();
        }
    }
}

void FeatureSieve::read_subtable(Lookup& l, Table table, unsigned type, std::size_t at)
{
    unsigned format = u16(at);
    // An extension holds one subtable of another type, at a 32-bit offset.
    if (unsigned extension = table == Table::Positioning ? 9 : 7; type == extension) {
        unsigned inner = u16(at + 2);
        if (format == 1 && inner != extension)
            read_subtable(l, table, inner, at + u32(at + 4));
        else
            l.always = true, l.local = false;
        return;
    }
    if (table == Table::Positioning) {
        read_positioning(l, type, format, at);
        return;
    }
    switch (type) {
    case 1: // single
    case 2: // multiple
    case 3: // alternate
        l.way({ set_of(at + u16(at + 2)) });
        return;
    case 4: // ligature
        if (format != 1)
            break;
        read_ligatures(l, at);
        return;
    case 5:
    case 6:
        read_context(l, type == 6, at);
        return;
    case 8: { // reverse chained
        if (format != 1)
            break;
        l.needs.push_back(set_of(at + u16(at + 2)));
        coverage_lists(l.needs, at, at + 4, 2);
        l.end_way();
        return;
    }
    default:
        break;
    }
    l.always = true;
}

// A context, or a chained one. By glyphs (format 1): a rule's first glyph and every glyph of its
// backtrack, input and lookahead; by classes (format 2): a glyph of the coverage in the first input
// glyph's class and one of every other class the rule names (class 0, every glyph no class holds, is
// taken as met); by sets (format 3): a glyph of every set.
// A context's rule sets by glyphs (format 1) or by classes (format 2), a way of needs per rule.
void FeatureSieve::read_rule_sets(Lookup& l, bool chained, unsigned format, std::size_t at)
{
    // A rule's sequences after its first glyph (chained: backtrack, input, lookahead), each element put
    // through `need` with the sequence's number.
    auto sequences = [&](std::vector<Need>& way, std::size_t rule, auto const& need) {
        std::size_t p = rule;
        for (int seq = 0; seq < (chained ? 3 : 1) && !m_bad; ++seq) {
            unsigned count = u16(p);
            bool input = !chained || seq == 1;
            // A context's rule gives its lookup count between its input count and its input.
            std::size_t first = p + (chained ? 2 : 4);
            if (input && count == 0) {
                l.always = true;
                return;
            }
            unsigned elements = input ? count - 1 : count;
            for (unsigned k = 0; k < elements && !m_bad; ++k)
                if (auto n = need(seq, u16(first + 2 * std::size_t(k))))
                    way.push_back(*n);
            p = first + 2 * std::size_t(elements);
        }
    };
    std::size_t coverage_at = at + u16(at + 2);
    std::size_t classes[3] = {}, sets = at + 4;
    if (format == 2 && chained)
        classes[0] = at + u16(at + 4), classes[1] = at + u16(at + 6), classes[2] = at + u16(at + 8),
        sets = at + 10;
    else if (format == 2)
        classes[1] = at + u16(at + 4), sets = at + 6;
    auto firsts = format == 1 ? coverage(coverage_at) : std::vector<hb_codepoint_t> {};
    unsigned count = u16(sets);
    if (format == 1)
        count = unsigned(std::min<std::size_t>(count, firsts.size()));
    for (unsigned i = 0; i < count && !m_bad; ++i) {
        unsigned offset = u16(sets + 2 + 2 * std::size_t(i));
        if (!offset)
            continue;
        std::size_t set = at + offset;
        unsigned rules = u16(set);
        for (unsigned j = 0; j < rules && !m_bad; ++j) {
            std::size_t rule = set + u16(set + 2 + 2 * std::size_t(j));
            auto& way = l.needs;
            if (format == 1) {
                way.push_back(firsts[i]);
                sequences(way, rule, [](int, unsigned glyph) { return std::optional<Need>(glyph); });
            } else {
                way.push_back(in_class(coverage_at, classes[1], i));
                sequences(way, rule, [&](int seq, unsigned c) -> std::optional<Need> {
                    if (!c)
                        return std::nullopt;
                    return in_class(0, classes[chained ? seq : 1], c);
                });
            }
            l.end_way();
        }
    }
}

void FeatureSieve::read_context(Lookup& l, bool chained, std::size_t at)
{
    unsigned format = u16(at);
    if (format == 1 || format == 2) {
        read_rule_sets(l, chained, format, at);
        return;
    }
    if (format != 3) {
        l.always = true;
        return;
    }
    auto& way = l.needs;
    if (!chained) {
        unsigned count = u16(at + 2);
        for (unsigned i = 0; i < count && !m_bad; ++i)
            way.push_back(set_of(at + u16(at + 6 + 2 * std::size_t(i))));
    } else
        coverage_lists(way, at, at + 2, 3);
    l.end_way();
}

// `lists` counted lists of coverage tables from `from` on, each table at an offset from `at`, their sets
// into `way`.
void FeatureSieve::coverage_lists(std::vector<Need>& way, std::size_t at, std::size_t from, int lists)
{
    for (int list = 0; list < lists && !m_bad; ++list) {
        unsigned count = u16(from);
        for (unsigned i = 0; i < count && !m_bad; ++i)
            way.push_back(set_of(at + u16(from + 2 + 2 * std::size_t(i))));
        from += 2 + 2 * std::size_t(count);
    }
}

// A coverage table's glyphs in the order of its coverage indices.
std::vector<hb_codepoint_t> FeatureSieve::coverage(std::size_t at)
{
    std::vector<hb_codepoint_t> glyphs;
    unsigned format = u16(at), count = u16(at + 2);
    if (format == 1) {
        if (at + 4 + 2 * std::size_t(count) > m_reading.size())
            return m_bad = true, glyphs;
        for (unsigned i = 0; i < count; ++i)
            glyphs.push_back(u16(at + 4 + 2 * std::size_t(i)));
    } else if (format == 2) {
        if (at + 4 + 6 * std::size_t(count) > m_reading.size())
            return m_bad = true, glyphs;
        for (unsigned i = 0; i < count; ++i) {
            std::size_t r = at + 4 + 6 * std::size_t(i);
            unsigned first = u16(r), last = u16(r + 2), index = u16(r + 4);
            if (last < first)
                return m_bad = true, glyphs;
            if (glyphs.size() < index + (last - first) + 1)
                glyphs.resize(index + (last - first) + 1);
            for (unsigned g = first; g <= last; ++g)
                glyphs[index + (g - first)] = g;
        }
    } else
        m_bad = true;
    return glyphs;
}

FeatureSieve::Need FeatureSieve::set_of(std::size_t coverage_at)
{
    if (auto it = m_set_at.find({ m_current, coverage_at }); it != m_set_at.end())
        return it->second;
    auto glyphs = coverage(coverage_at);
    // A table's glyphs come in order; a table out of it is sorted here.
    if (!std::is_sorted(glyphs.begin(), glyphs.end()))
        std::sort(glyphs.begin(), glyphs.end());
    glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
    Need need = glyphs.size() == 1 ? glyphs[0] : set_need | Need(m_sets.size());
    if (glyphs.size() != 1)
        m_sets.push_back(std::move(glyphs));
    m_set_at.emplace(std::pair { m_current, coverage_at }, need);
    return need;
}

// A set of glyphs as a need: a glyph alone as itself.
FeatureSieve::Need FeatureSieve::need_of(std::vector<hb_codepoint_t> glyphs)
{
    std::sort(glyphs.begin(), glyphs.end());
    glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
    if (glyphs.size() == 1)
        return glyphs[0];
    m_sets.push_back(std::move(glyphs));
    return set_need | Need(m_sets.size() - 1);
}

// The glyphs of class `c` in the class table at `classes`, and of the coverage table at `coverage_at`
// where it is given; class 0 is every glyph no class holds, taken as the coverage's or as any glyph.
FeatureSieve::Need FeatureSieve::in_class(std::size_t coverage_at, std::size_t classes, unsigned c)
{
    auto key = std::tuple { m_current, coverage_at, classes, c };
    if (auto it = m_class_needs.find(key); it != m_class_needs.end())
        return it->second;
    auto& table = m_classes[{ m_current, classes }];
    if (table.empty()) {
        table[0] = {};
        unsigned format = u16(classes);
        if (format == 1) {
            unsigned start = u16(classes + 2), count = u16(classes + 4);
            for (unsigned i = 0; i < count && !m_bad; ++i)
                table[u16(classes + 6 + 2 * std::size_t(i))].push_back(start + i);
        } else if (format == 2) {
            unsigned count = u16(classes + 2);
            for (unsigned i = 0; i < count && !m_bad; ++i) {
                std::size_t r = classes + 4 + 6 * std::size_t(i);
                unsigned first = u16(r), last = u16(r + 2), value = u16(r + 4);
                for (unsigned g = first; g <= last && !m_bad; ++g)
                    table[value].push_back(g);
            }
        } else
            m_bad = true;
    }
    std::vector<hb_codepoint_t> glyphs;
    if (c == 0 && coverage_at) {
        glyphs = coverage(coverage_at);
    } else if (c != 0) {
        glyphs = table.contains(c) ? table[c] : std::vector<hb_codepoint_t> {};
        if (coverage_at) {
            auto covered = coverage(coverage_at);
            std::sort(covered.begin(), covered.end());
            std::erase_if(
                glyphs, [&](auto g) { return !std::binary_search(covered.begin(), covered.end(), g); });
        }
    }
    // An empty set no text meets: kept as a set, not as glyph 0.
    Need need = glyphs.empty() ? (m_sets.push_back({}), set_need | Need(m_sets.size() - 1))
                               : need_of(std::move(glyphs));
    m_class_needs.emplace(key, need);
    return need;
}

FeatureSieve::Plan const& FeatureSieve::plan_for(
    hb_script_t script, hb_language_t language, std::span<hb_feature_t const> features)
{
    for (auto const& p : m_plans)
        if (p->script == script && p->language == language && same_features(features, p->features))
            return *p;
    auto p = std::make_unique<Plan>();
    p->script = script;
    p->language = language;
    p->features.assign(features.begin(), features.end());
    hb_segment_properties_t props = HB_SEGMENT_PROPERTIES_DEFAULT;
    props.direction = HB_DIRECTION_LTR;
    props.script = script;
    props.language = language;
    hb_shape_plan_t* shape_plan
        = hb_shape_plan_create_cached(m_face, &props, features.data(), unsigned(features.size()), nullptr);
    for (auto table : { Table::Substitution, Table::Positioning }) {
        hb_set_t* lookups = hb_set_create();
        hb_ot_shape_plan_collect_lookups(
            shape_plan, table == Table::Substitution ? HB_OT_TAG_GSUB : HB_OT_TAG_GPOS, lookups);
        auto& into = table == Table::Substitution ? p->substitutions : p->positionings;
        for (hb_codepoint_t l = HB_SET_VALUE_INVALID; hb_set_next(lookups, &l);)
            into.push_back(l);
        hb_set_destroy(lookups);
    }
    hb_shape_plan_destroy(shape_plan);
    auto asked = [&](hb_tag_t tag) {
        return std::any_of(features.begin(), features.end(), [&](auto const& f) { return f.tag == tag; });
    };
    for (auto const& [tag, of] : m_feature_lookups)
        if (!asked(tag) && std::any_of(of.begin(), of.end(), [&](unsigned l) {
                return std::binary_search(p->substitutions.begin(), p->substitutions.end(), l);
            }))
            p->tags.push_back(tag);
    // HarfBuzz sets the fraction forms only about a fraction slash (U+2044), which no judged text holds,
    // unless they are asked for: a lookup no other feature holds never runs on one.
    auto fraction = [&](hb_tag_t t) {
        return !asked(t)
            && (t == HB_TAG('f', 'r', 'a', 'c') || t == HB_TAG('n', 'u', 'm', 'r')
                || t == HB_TAG('d', 'n', 'o', 'm'));
    };
    for (unsigned l : p->substitutions)
        p->dormant.push_back(
            std::none_of(m_feature_lookups.begin(), m_feature_lookups.end(), [&](auto const& f) {
                return !fraction(f.first) && std::find(f.second.begin(), f.second.end(), l) != f.second.end();
            }));
    m_plans.push_back(std::move(p));
    return *m_plans.back();
}

// The plan's substitutions that can match: those whose needs the glyphs meet, the glyphs growing by what
// each such lookup can put in until none is added. A feature none of whose lookups can is idle. The text
// shapes locally where none can, none of its glyphs is a mark and each positioning that can match is
// local.
namespace {

    // Whether a lookup may apply: always, or where one of its ways has every need met.
    template<typename Lookup, typename Meets> bool lookup_matches(Lookup const& l, Meets const& meets)
    {
        if (l.always)
            return true;
        // A group's first need unmet passes all its ways.
        for (std::size_t g = 0; g + 1 < l.groups.size(); ++g) {
            std::uint32_t w = l.groups[g];
            std::uint32_t from = w ? l.ends[w - 1] : 0;
            if (from == l.ends[w])
                return true;
            if (!meets(l.needs[from]))
                continue;
            for (; w < l.groups[g + 1]; from = l.ends[w++])
                if (std::all_of(l.needs.begin() + long(from) + 1, l.needs.begin() + long(l.ends[w]), meets))
                    return true;
        }
        return false;
    }

} // namespace

FeatureSieve::Sifted FeatureSieve::judge(Plan const& plan, std::vector<hb_codepoint_t> const& glyphs)
{
    std::vector<std::uint64_t> have(std::size_t(hb_face_get_glyph_count(m_face)) / 64 + 1);
    std::vector<hb_codepoint_t> listed;
    auto has = [&](hb_codepoint_t g) { return g / 64 < have.size() && (have[g / 64] >> (g % 64) & 1); };
    auto add = [&](hb_codepoint_t g) {
        if (has(g))
            return false;
        if (g / 64 >= have.size())
            have.resize(g / 64 + 1);
        have[g / 64] |= std::uint64_t(1) << (g % 64);
        listed.push_back(g);
        return true;
    };
    for (auto g : glyphs)
        add(g);
    auto meets = [&](Need n) {
        if (!(n & set_need))
            return has(n);
        auto const& set = m_sets[n & ~set_need];
        if (set.size() > 8 * listed.size())
            return std::any_of(listed.begin(), listed.end(),
                [&](auto g) { return std::binary_search(set.begin(), set.end(), g); });
        return std::any_of(set.begin(), set.end(), has);
    };
    auto matches = [&](Lookup const& l) { return lookup_matches(l, meets); };
    auto const& subs = plan.substitutions;
    std::vector<char> live(subs.size());
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < subs.size(); ++i) {
            if (live[i] || plan.dormant[i])
                continue;
            Lookup& l = lookup(Table::Substitution, subs[i]);
            if (!matches(l))
                continue;
            live[i] = 1;
            for (auto g : made_by(l, subs[i]))
                grew |= add(g);
        }
    }
    Sifted out;
    for (hb_tag_t tag : plan.tags) {
        auto const& of = m_feature_lookups[tag];
        bool used = std::any_of(of.begin(), of.end(), [&](unsigned l) {
            auto it = std::lower_bound(subs.begin(), subs.end(), l);
            return it != subs.end() && *it == l && live[std::size_t(it - subs.begin())];
        });
        if (!used)
            out.idle.push_back({ tag, 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END });
    }
    out.local = !m_positions_elsewhere && std::none_of(live.begin(), live.end(), [](char c) { return c; })
        && std::none_of(glyphs.begin(), glyphs.end(),
            [&](auto g) { return hb_ot_layout_get_glyph_class(m_face, g) == HB_OT_LAYOUT_GLYPH_CLASS_MARK; })
        && std::all_of(plan.positionings.begin(), plan.positionings.end(), [&](unsigned i) {
               Lookup const& l = lookup(Table::Positioning, i);
               return l.local || !matches(l);
           });
    return out;
}

} // namespace ui
