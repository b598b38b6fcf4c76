#include <ui/text/feature_sieve.hpp>

#include <hb-ot.h>

#include <algorithm>

namespace ui {

namespace {

    // Texts judged before the memo starts again.
    constexpr std::size_t judged_kept = 256;

    bool same_features(std::span<hb_feature_t const> a, std::vector<hb_feature_t> const& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](auto const& x, auto const& y) {
            return x.tag == y.tag && x.value == y.value && x.start == y.start && x.end == y.end;
        });
    }

} // namespace

FeatureSieve::FeatureSieve(hb_font_t* font)
    : m_font(hb_font_reference(font))
    , m_face(hb_font_get_face(font))
{
}

FeatureSieve::~FeatureSieve()
{
    if (m_blob)
        hb_blob_destroy(m_blob);
    hb_font_destroy(m_font);
}

std::span<hb_feature_t const> FeatureSieve::idle(
    std::string_view text, hb_script_t script, hb_language_t language, std::span<hb_feature_t const> features)
{
    if (!m_tried) {
        m_tried = true;
        m_usable = read_table();
    }
    if (!m_usable)
        return {};
    Plan const& plan = plan_for(script, language, features);
    if (plan.tags.empty())
        return {};
    Key key;
    key.plan = &plan;
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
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
        for (char c : text)
            key.ascii[std::size_t(c) / 64] |= std::uint64_t(1) << (std::size_t(c) % 64);
        if (auto it = m_judged.find(key); it != m_judged.end())
            return it->second;
        for (unsigned c = 0; c < 128; ++c)
            if (key.ascii[c / 64] >> (c % 64) & 1)
                m_glyphs.push_back(glyph_of(c));
    } else {
        // Two-byte characters below U+0300 only: no mark, nothing the normaliser would take apart.
        for (std::size_t i = 0; i < text.size();) {
            auto b = static_cast<unsigned char>(text[i]);
            hb_codepoint_t c = b;
            if (b >= 0x80) {
                auto n = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
                if (b < 0xc2 || b > 0xcb || (n & 0xc0) != 0x80)
                    return {};
                c = (hb_codepoint_t(b & 0x1f) << 6) | (n & 0x3f);
                if (c == 0xad) // a soft hyphen: HarfBuzz hides it
                    return {};
                ++i;
            }
            ++i;
            m_glyphs.push_back(glyph_of(c));
        }
        std::sort(m_glyphs.begin(), m_glyphs.end());
        m_glyphs.erase(std::unique(m_glyphs.begin(), m_glyphs.end()), m_glyphs.end());
        key.glyphs = m_glyphs;
        if (auto it = m_judged.find(key); it != m_judged.end())
            return it->second;
    }
    std::vector<hb_feature_t> off;
    if (std::find(m_glyphs.begin(), m_glyphs.end(), 0u) == m_glyphs.end())
        off = judge(plan, m_glyphs);
    if (m_judged.size() >= judged_kept)
        m_judged.clear();
    return m_judged.emplace(std::move(key), std::move(off)).first->second;
}

std::uint16_t FeatureSieve::u16(std::size_t at)
{
    if (at + 2 > m_table.size()) {
        m_bad = true;
        return 0;
    }
    return std::uint16_t(m_table[at] << 8 | m_table[at + 1]);
}

std::uint32_t FeatureSieve::u32(std::size_t at)
{
    return std::uint32_t(u16(at)) << 16 | u16(at + 2);
}

// The table's lookups and which features hold them. A table whose lookups vary with the font's axes is
// not judged: its features' lookups are not the ones read here.
bool FeatureSieve::read_table()
{
    m_blob = hb_face_reference_table(m_face, HB_OT_TAG_GSUB);
    unsigned size = 0;
    char const* data = hb_blob_get_data(m_blob, &size);
    if (!data)
        return false;
    m_table = { reinterpret_cast<std::uint8_t const*>(data), size };
    if (u16(0) != 1 || (u16(2) >= 1 && u32(10) != 0))
        return false;
    m_lookup_list = u16(8);
    m_lookups.resize(u16(m_lookup_list));
    if (m_bad || m_lookups.empty())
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

// A lookup's ways to match, read the first time it is asked for: the glyph it starts on for a
// substitution of one glyph, the glyph and each component for a ligature, the sets of every position for
// a context given by sets (formats 3), the starting set for one given by rules (formats 1 and 2). A
// table read past its end leaves the lookup taken to match.
FeatureSieve::Lookup& FeatureSieve::lookup(unsigned index)
{
    static Lookup unknown { true, true, {}, {} };
    if (index >= m_lookups.size())
        return unknown;
    Lookup& l = m_lookups[index];
    if (l.read)
        return l;
    l.read = true;
    m_bad = false;
    std::size_t at = m_lookup_list + u16(m_lookup_list + 2 + 2 * std::size_t(index));
    unsigned type = u16(at), subtables = u16(at + 4);
    for (unsigned k = 0; k < subtables && !m_bad; ++k)
        read_subtable(l, type, at + u16(at + 6 + 2 * std::size_t(k)));
    if (m_bad)
        l.always = true;
    hb_set_t* made = hb_set_create();
    hb_ot_layout_lookup_collect_glyphs(m_face, HB_OT_TAG_GSUB, index, nullptr, nullptr, nullptr, made);
    for (hb_codepoint_t g = HB_SET_VALUE_INVALID; hb_set_next(made, &g);)
        l.made.push_back(g);
    hb_set_destroy(made);
    return l;
}

void FeatureSieve::read_subtable(Lookup& l, unsigned type, std::size_t at)
{
    unsigned format = u16(at);
    // Sets at `count` offsets from `from` on, each from the subtable's start; where the list ends.
    auto sets = [&](std::vector<Need>& way, std::size_t from) {
        unsigned count = u16(from);
        for (unsigned i = 0; i < count && !m_bad; ++i)
            way.push_back(set_of(at + u16(from + 2 + 2 * std::size_t(i))));
        return from + 2 + 2 * std::size_t(count);
    };
    switch (type) {
    case 1: // single
    case 2: // multiple
    case 3: // alternate
        l.ways.push_back({ set_of(at + u16(at + 2)) });
        return;
    case 4: { // ligature
        if (format != 1)
            break;
        auto firsts = coverage(at + u16(at + 2));
        std::size_t count = std::min<std::size_t>(u16(at + 4), firsts.size());
        for (std::size_t i = 0; i < count && !m_bad; ++i) {
            std::size_t set = at + u16(at + 6 + 2 * i);
            unsigned ligatures = u16(set);
            for (unsigned j = 0; j < ligatures && !m_bad; ++j) {
                std::size_t lig = set + u16(set + 2 + 2 * std::size_t(j));
                std::vector<Need> way { firsts[i] };
                for (unsigned k = 1; k < u16(lig + 2) && !m_bad; ++k)
                    way.push_back(u16(lig + 4 + 2 * std::size_t(k - 1)));
                l.ways.push_back(std::move(way));
            }
        }
        return;
    }
    case 5: // context
    case 6: // chained context
        if (format == 1 || format == 2) {
            l.ways.push_back({ set_of(at + u16(at + 2)) });
            return;
        }
        if (format == 3) {
            std::vector<Need> way;
            if (type == 5) {
                unsigned count = u16(at + 2);
                for (unsigned i = 0; i < count && !m_bad; ++i)
                    way.push_back(set_of(at + u16(at + 6 + 2 * std::size_t(i))));
            } else
                sets(way, sets(way, sets(way, at + 2)));
            l.ways.push_back(std::move(way));
            return;
        }
        break;
    case 7: { // extension
        unsigned inner = u16(at + 2);
        if (format != 1 || inner == 7)
            break;
        read_subtable(l, inner, at + u32(at + 4));
        return;
    }
    case 8: { // reverse chained
        if (format != 1)
            break;
        std::vector<Need> way { set_of(at + u16(at + 2)) };
        sets(way, sets(way, at + 4));
        l.ways.push_back(std::move(way));
        return;
    }
    default:
        break;
    }
    l.always = true;
}

// A coverage table's glyphs in the order of its coverage indices.
std::vector<hb_codepoint_t> FeatureSieve::coverage(std::size_t at)
{
    std::vector<hb_codepoint_t> glyphs;
    unsigned format = u16(at), count = u16(at + 2);
    if (format == 1) {
        if (at + 4 + 2 * std::size_t(count) > m_table.size())
            return m_bad = true, glyphs;
        for (unsigned i = 0; i < count; ++i)
            glyphs.push_back(u16(at + 4 + 2 * std::size_t(i)));
    } else if (format == 2) {
        if (at + 4 + 6 * std::size_t(count) > m_table.size())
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
    if (auto it = m_set_at.find(coverage_at); it != m_set_at.end())
        return it->second;
    auto glyphs = coverage(coverage_at);
    std::sort(glyphs.begin(), glyphs.end());
    glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
    Need need = glyphs.size() == 1 ? glyphs[0] : set_need | Need(m_sets.size());
    if (glyphs.size() != 1)
        m_sets.push_back(std::move(glyphs));
    m_set_at.emplace(coverage_at, need);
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
    hb_set_t* lookups = hb_set_create();
    hb_ot_shape_plan_collect_lookups(shape_plan, HB_OT_TAG_GSUB, lookups);
    for (hb_codepoint_t l = HB_SET_VALUE_INVALID; hb_set_next(lookups, &l);)
        p->lookups.push_back(l);
    hb_set_destroy(lookups);
    hb_shape_plan_destroy(shape_plan);
    for (auto const& [tag, of] : m_feature_lookups) {
        if (std::any_of(features.begin(), features.end(), [&](auto const& f) { return f.tag == tag; }))
            continue;
        if (std::any_of(of.begin(), of.end(),
                [&](unsigned l) { return std::binary_search(p->lookups.begin(), p->lookups.end(), l); }))
            p->tags.push_back(tag);
    }
    m_plans.push_back(std::move(p));
    return *m_plans.back();
}

// The plan's lookups that can match: those whose needs the glyphs meet, the glyphs growing by what each
// such lookup can put in until none is added. A feature none of whose lookups can is idle.
std::vector<hb_feature_t> FeatureSieve::judge(Plan const& plan, std::vector<hb_codepoint_t> const& glyphs)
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
            return std::any_of(
                listed.begin(), listed.end(), [&](auto g) { return std::binary_search(set.begin(), set.end(), g); });
        return std::any_of(set.begin(), set.end(), has);
    };
    std::vector<char> live(plan.lookups.size());
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < plan.lookups.size(); ++i) {
            if (live[i])
                continue;
            Lookup const& l = lookup(plan.lookups[i]);
            if (!l.always && std::none_of(l.ways.begin(), l.ways.end(), [&](auto const& way) {
                    return std::all_of(way.begin(), way.end(), meets);
                }))
                continue;
            live[i] = 1;
            for (auto g : l.made)
                grew |= add(g);
        }
    }
    std::vector<hb_feature_t> off;
    for (hb_tag_t tag : plan.tags) {
        auto const& of = m_feature_lookups[tag];
        bool used = std::any_of(of.begin(), of.end(), [&](unsigned l) {
            auto it = std::lower_bound(plan.lookups.begin(), plan.lookups.end(), l);
            return it != plan.lookups.end() && *it == l && live[std::size_t(it - plan.lookups.begin())];
        });
        if (!used)
            off.push_back({ tag, 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END });
    }
    return off;
}

} // namespace ui
