#include <ui/layout.hpp>

#include <base/result.hpp>

#include <algorithm>
#include <bit>
#include <cstring>

namespace ui {

namespace {

    constexpr float inf = std::numeric_limits<float>::infinity();

    // The minimum wins over the maximum, as in CSS.
    float clamp_size(float v, float mn, float mx)
    {
        return std::max(mn, std::min(v, mx));
    }

    struct BoxEdges {
        Edges<float> padding;
        Edges<float> border;
        float left() const { return padding.left + border.left; }
        float top() const { return padding.top + border.top; }
        float horizontal() const { return padding.left + padding.right + border.left + border.right; }
        float vertical() const { return padding.top + padding.bottom + border.top + border.bottom; }
    };

    BoxEdges box_edges(LayoutStyle const& s, float rem, std::optional<float> parent_w)
    {
        auto r = [&](Length l) { return std::max(0.f, l.resolve(rem, parent_w).value_or(0)); };
        return { { r(s.padding.top), r(s.padding.right), r(s.padding.bottom), r(s.padding.left) }, s.border };
    }

    bool same(std::optional<float> a, std::optional<float> b)
    {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }

} // namespace

struct LayoutEngine::Item {
    LayoutId id = 0;
    Edges<float> margin;
    bool auto_main_start = false, auto_main_end = false, auto_cross_start = false, auto_cross_end = false;
    float basis = 0, min_main = 0, max_main = inf, hypo = 0, target = 0;
    bool frozen = false;
    std::optional<float> cross_style;
    float cross = 0, min_cross = 0, max_cross = inf;
    float main_pos = 0, cross_pos = 0;
    float baseline = 0; // from the top of the margin box
    Align align = Align::Stretch;
    bool stretched = false;
    // What its automatic minimum is measured with, and whether that waits until the item shrinks.
    std::optional<float> min_kcross;
    AvailableSpace min_amain, min_across;
    float min_cap = inf;
    bool min_pending = false;

    float main_margins(bool row) const
    {
        return row ? margin.left + margin.right : margin.top + margin.bottom;
    }
    float cross_margins(bool row) const
    {
        return row ? margin.top + margin.bottom : margin.left + margin.right;
    }
};

struct LayoutEngine::Line {
    std::size_t begin = 0, end = 0;
    float cross = 0, pos = 0;
    std::optional<float> baseline = std::nullopt; // from the line's top, when items align on it
};

struct LayoutEngine::Scratch {
    std::vector<Item> items;
    std::vector<LayoutId> absolutes;
    std::vector<Line> lines;
};

LayoutEngine::LayoutEngine() = default;
LayoutEngine::~LayoutEngine() = default;
LayoutEngine::LayoutEngine(LayoutEngine&&) noexcept = default;
LayoutEngine& LayoutEngine::operator=(LayoutEngine&&) noexcept = default;

LayoutEngine::Scratch& LayoutEngine::scratch_at(std::size_t depth)
{
    while (m_scratch.size() <= depth)
        m_scratch.push_back(std::make_unique<Scratch>());
    return *m_scratch[depth];
}

// Nodes are reused frame after frame, so their child lists and caches keep their capacity.
void LayoutEngine::clear()
{
    m_count = 0;
    m_computed = 0;
    // The memos two frames old go; a frame's memos are built again in their nodes, no more of them
    // kept than the last frame made.
    while (!m_memo.empty() && m_spare_memos.size() < m_memo_next.size())
        m_spare_memos.push_back(m_memo.extract(m_memo.begin()));
    m_memo.clear();
    std::swap(m_memo, m_memo_next);
}

namespace {

    struct StyleHash {
        std::uint64_t h = 0xcbf29ce484222325ull;
        void add(std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull, h ^= h >> 29; }
        void add(float f)
        {
            std::uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            add(std::uint64_t(bits));
        }
        // A length is one step: its kind beside its value's bits.
        void add(Length l)
        {
            std::uint32_t bits;
            std::memcpy(&bits, &l.value, sizeof bits);
            add(std::uint64_t(l.kind) << 32 | bits);
        }
        template<typename T> void add(Edges<T> const& e)
        {
            add(e.top), add(e.right), add(e.bottom), add(e.left);
        }
        // Every box of a frame is hashed: the style's thirty-odd steps go in four chains that do not wait
        // on each other, then into this one in order.
        void add(LayoutStyle const& s)
        {
            StyleHash a, b { a.h ^ 1 }, c { a.h ^ 2 }, d { a.h ^ 3 };
            a.add(std::uint64_t(s.display) | std::uint64_t(s.position) << 8 | std::uint64_t(s.direction) << 16
                | std::uint64_t(s.wrap) << 24 | std::uint64_t(s.align_items) << 32
                | std::uint64_t(s.align_self ? int(*s.align_self) + 1 : 0) << 40
                | std::uint64_t(s.align_content) << 48 | std::uint64_t(s.justify) << 56);
            b.add(std::uint64_t(s.overflow_x) | std::uint64_t(s.overflow_y) << 8);
            c.add(s.grow), d.add(s.shrink), a.add(s.basis), b.add(s.gap_x), c.add(s.gap_y);
            d.add(s.width), a.add(s.height), b.add(s.min_width), c.add(s.min_height), d.add(s.max_width);
            a.add(s.max_height);
            b.add(s.padding), c.add(s.margin), d.add(s.border), a.add(s.inset);
            add(a.h), add(b.h), add(c.h), add(d.h);
        }
    };

} // namespace

namespace {

    // Equal to the bit, as the hash reads it: every field of the style.
    bool same_style(LayoutStyle const& a, LayoutStyle const& b)
    {
        auto f = [](float x, float y) {
            return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
        };
        auto l = [&](Length x, Length y) { return x.kind == y.kind && f(x.value, y.value); };
        auto e = [&](Edges<Length> const& x, Edges<Length> const& y) {
            return l(x.top, y.top) && l(x.right, y.right) && l(x.bottom, y.bottom) && l(x.left, y.left);
        };
        auto ef = [&](Edges<float> const& x, Edges<float> const& y) {
            return f(x.top, y.top) && f(x.right, y.right) && f(x.bottom, y.bottom) && f(x.left, y.left);
        };
        // A field added to the style is compared here too.
        static_assert(sizeof(LayoutStyle) == 208);
        return a.display == b.display && a.position == b.position && a.direction == b.direction
            && a.wrap == b.wrap && a.align_items == b.align_items && a.align_self == b.align_self
            && a.align_content == b.align_content && a.justify == b.justify && f(a.grow, b.grow)
            && f(a.shrink, b.shrink) && l(a.basis, b.basis) && l(a.gap_x, b.gap_x) && l(a.gap_y, b.gap_y)
            && l(a.width, b.width) && l(a.height, b.height) && l(a.min_width, b.min_width)
            && l(a.min_height, b.min_height) && l(a.max_width, b.max_width) && l(a.max_height, b.max_height)
            && e(a.padding, b.padding) && e(a.margin, b.margin) && ef(a.border, b.border)
            && e(a.inset, b.inset) && a.overflow_x == b.overflow_x && a.overflow_y == b.overflow_y;
    }

    bool has_percent(LayoutStyle const& s)
    {
        auto p = [](Length const& l) { return l.kind == Length::Kind::Percent; };
        auto edges
            = [&](Edges<Length> const& e) { return p(e.top) || p(e.right) || p(e.bottom) || p(e.left); };
        return p(s.basis) || p(s.gap_x) || p(s.gap_y) || p(s.width) || p(s.height) || p(s.min_width)
            || p(s.min_height) || p(s.max_width) || p(s.max_height) || edges(s.padding) || edges(s.margin)
            || edges(s.inset);
    }

} // namespace

LayoutEngine::Memo& LayoutEngine::memo_next(std::uint64_t hash)
{
    if (auto it = m_memo_next.find(hash); it != m_memo_next.end())
        return it->second;
    if (m_spare_memos.empty())
        return m_memo_next[hash];
    auto node = std::move(m_spare_memos.back());
    m_spare_memos.pop_back();
    node.key() = hash;
    auto& memo = node.mapped();
    memo.measures.clear();
    memo.laid.reset();
    memo.placed.clear();
    memo.incomplete = false;
    return m_memo_next.insert(std::move(node)).position->second;
}

void LayoutEngine::collect_placed(LayoutId id, std::vector<Bounds>& out) const
{
    out.push_back(m_nodes[id].relative);
    for (auto c : m_nodes[id].children)
        collect_placed(c, out);
}

void LayoutEngine::restore_placed(LayoutId id, std::vector<Bounds> const& in, std::size_t& at)
{
    m_nodes[id].relative = in[at++];
    for (auto c : m_nodes[id].children)
        restore_placed(c, in, at);
}

LayoutEngine::Node& LayoutEngine::next_node(LayoutStyle const& style)
{
    if (m_count == m_nodes.size())
        m_nodes.emplace_back();
    auto& n = m_nodes[m_count++];
    // The box requested here in the last frame mostly had this style: its hash is kept. The same bytes are
    // the same style; other bytes may be padding alone.
    if (!n.style_hash || std::memcmp(&n.style, &style, sizeof style) != 0) {
        bool same = n.style_hash && same_style(n.style, style);
        n.style = style;
        if (!same) {
            StyleHash h;
            h.add(style);
            n.style_hash = h.h | 1;
            n.style_percent = has_percent(style);
        }
    }
    n.children.clear();
    n.measure = nullptr;
    n.relative = {};
    n.absolute = {};
    n.cache.clear();
    n.baseline = nullptr;
    n.min_width = nullptr;
    n.hash = 0;
    n.by_width = n.no_percent = n.boundary = false;
    n.content = 0;
    n.memos_found = false;
    n.last_memo = nullptr;
    n.next_memo = nullptr;
    n.kept.valid = false;
    return n;
}

LayoutId LayoutEngine::request_layout(LayoutStyle const& style, std::span<LayoutId const> children)
{
    auto& n = next_node(style);
    n.children.assign(children.begin(), children.end());
    n.answers_min_width = children_answer_min_width(style, children);
    // A box reads the height offered only to pass it on, but where it wraps a column or resolves a
    // percentage: one over boxes that read none reads none.
    n.no_percent = !n.style_percent;
    bool by_width
        = n.no_percent && !(style.direction == FlexDirection::Column && style.wrap != FlexWrap::NoWrap);
    // One pass over the children, what it finds kept apart from the node it is written to.
    bool known = true;
    StyleHash h;
    h.add(m_rem);
    h.add(n.style_hash);
    h.add(std::uint64_t(children.size()));
    for (auto c : children) {
        auto const& child = m_nodes[c];
        by_width = by_width && child.by_width && child.no_percent;
        known = known && child.hash;
        h.add(child.hash);
    }
    n.by_width = by_width;
    n.hash = known ? h.h | 1 : 0;
    return LayoutId(m_count - 1);
}

LayoutId LayoutEngine::request_measured_layout(LayoutStyle const& style, MeasureFn measure,
    BaselineFn baseline, std::uint64_t content, MinWidthFn min_width, bool by_width)
{
    auto& n = next_node(style);
    n.measure = std::move(measure);
    n.by_width = by_width;
    n.no_percent = !n.style_percent;
    n.baseline = std::move(baseline);
    n.answers_min_width = bool(min_width);
    n.min_width = std::move(min_width);
    n.content = content;
    if (content)
        n.hash = leaf_hash(n.style_hash, content);
    return LayoutId(m_count - 1);
}

std::uint64_t LayoutEngine::leaf_hash(std::uint64_t style, std::uint64_t content) const
{
    StyleHash h;
    h.add(m_rem);
    h.add(style);
    h.add(~std::uint64_t(0));
    h.add(content);
    return h.h | 1;
}

LayoutId LayoutEngine::request_boundary_layout(LayoutStyle const& style, MeasureFn measure,
    std::uint64_t content, std::uint64_t last_content, MinWidthFn min_width)
{
    LayoutId id = request_measured_layout(style, std::move(measure), {}, content, std::move(min_width));
    m_nodes[id].boundary = true;
    // Laid out ahead, its measures may stand for text not shaped yet: it stands for its own content.
    if (!content || !m_memo_on)
        return id;
    carry_boundary(m_nodes[id].hash);
    if (!last_content || last_content == content)
        return id;
    // Measured as the boxes around it measured the last content: where every answer stays, they would lay
    // out as they did.
    std::uint64_t last = leaf_hash(m_nodes[id].style_hash, last_content);
    auto it = m_memo.find(last);
    if (it == m_memo.end() || !answers_as(id, it->second))
        return id;
    m_nodes[id].hash = last;
    m_nodes[id].content = last_content;
    m_nodes[id].memos_found = false;
    m_nodes[id].next_memo = nullptr;
    carry_boundary(last);
    return id;
}

// Moved whole: the box reads it in this frame's memos from here on (last_memo).
void LayoutEngine::carry_boundary(std::uint64_t hash)
{
    if (m_memo_next.contains(hash))
        return;
    if (auto node = m_memo.extract(hash); !node.empty())
        m_memo_next.insert(std::move(node));
}

LayoutEngine::Memo const* LayoutEngine::last_memo(Node& n)
{
    if (!n.memos_found) {
        n.memos_found = true;
        // A boundary's memo came over whole when it was requested.
        auto& memos = n.boundary ? m_memo_next : m_memo;
        auto it = memos.find(n.hash);
        n.last_memo = it == memos.end() ? nullptr : &it->second;
    }
    return n.last_memo;
}

LayoutEngine::Memo& LayoutEngine::next_memo(Node& n)
{
    if (!n.next_memo)
        n.next_memo = &memo_next(n.hash);
    return *n.next_memo;
}

bool LayoutEngine::answers_as(LayoutId id, Memo const& memo)
{
    if (memo.incomplete || (memo.measures.empty() && !memo.laid))
        return false;
    auto same = [&](CacheEntry const& e) {
        Size s = compute(id, e.known_w, e.known_h, e.aw, e.ah, e.parent_w, e.parent_h, false, e.content_only,
            e.width_only);
        return s.width == e.size.width && s.height == e.size.height;
    };
    for (auto const& e : memo.measures)
        if (!same(e))
            return false;
    return !memo.laid || same(*memo.laid);
}

Bounds LayoutEngine::layout_bounds(LayoutId id) const
{
    VERIFY(id < m_count, "layout_bounds asked for a box that was not requested this frame");
    auto const& n = m_nodes[id];
    return { n.absolute, n.relative.size };
}

std::pair<std::optional<float>, std::optional<float>> LayoutEngine::root_size(
    LayoutId root, AvailableSpace width, AvailableSpace height) const
{
    auto& s = m_nodes[root].style;
    auto pw = width.as_definite(), ph = height.as_definite();
    // The root is stretched across the offered width, as a block is.
    std::optional<float> kw = s.width.resolve(m_rem, pw);
    if (!kw)
        kw = pw;
    return { kw, s.height.resolve(m_rem, ph) };
}

Size LayoutEngine::measure(LayoutId root, AvailableSpace width, AvailableSpace height)
{
    VERIFY(root < m_count, "measure of a box that was not requested");
    auto [kw, kh] = root_size(root, width, height);
    return compute(root, kw, kh, width, height, width.as_definite(), height.as_definite(), false);
}

void LayoutEngine::compute_layout(LayoutId root, AvailableSpace width, AvailableSpace height, Point origin)
{
    VERIFY(root < m_count, "compute_layout over a box that was not requested");
    auto [kw, kh] = root_size(root, width, height);
    compute(root, kw, kh, width, height, width.as_definite(), height.as_definite(), true);
    m_nodes[root].relative.origin = {};
    place_absolute(root, origin);
}

void LayoutEngine::place_absolute(LayoutId id, Point parent)
{
    auto& n = m_nodes[id];
    n.absolute = parent + n.relative.origin;
    for (auto c : n.children)
        place_absolute(c, n.absolute);
}

// A measure taken before in this frame or the last, or a layout as in the last frame: the subtree's
// placements come back as they were.
template<typename Matches>
inline std::optional<Size> LayoutEngine::computed_before(
    LayoutId id, bool perform_layout, Matches const& matches)
{
    std::uint64_t const hash = m_nodes[id].hash;
    if (!perform_layout) {
        for (auto const& e : m_nodes[id].cache)
            if (matches(e))
                return e.size;
        if (hash && m_memo_on)
            if (auto const* last = last_memo(m_nodes[id]))
                for (auto const& e : last->measures)
                    if (matches(e)) {
                        m_nodes[id].cache.push_back(e);
                        // A boundary's memo is this frame's already.
                        if (!m_nodes[id].boundary)
                            next_memo(m_nodes[id]).measures.push_back(e);
                        return e.size;
                    }
    } else if (hash && m_memo_on) {
        auto const* last = last_memo(m_nodes[id]);
        if (last && last->laid && matches(*last->laid)) {
            std::size_t at = 0;
            Point origin = m_nodes[id].relative.origin;
            restore_placed(id, last->placed, at);
            m_nodes[id].relative.origin = origin;
            auto& next = next_memo(m_nodes[id]);
            if (!next.laid) {
                next.laid = last->laid;
                next.placed = last->placed;
            }
            return last->laid->size;
        }
    }
    return std::nullopt;
}

// The box's size from its style's limits and its content: measured, a row's children's widths alone, or
// computed as a flex container. A size its style gives becomes known_w or known_h.
[[gnu::always_inline]] inline Size LayoutEngine::compute_size(LayoutId id, std::optional<float>& known_w,
    std::optional<float>& known_h, AvailableSpace aw, AvailableSpace ah, std::optional<float> parent_w,
    std::optional<float> parent_h, bool perform_layout, bool content_only, bool width_only)
{
    auto const& s = m_nodes[id].style;
    auto edges = box_edges(s, m_rem, parent_w);
    float min_w = std::max(edges.horizontal(), s.min_width.resolve(m_rem, parent_w).value_or(0));
    float max_w = s.max_width.resolve(m_rem, parent_w).value_or(inf);
    float min_h = std::max(edges.vertical(), s.min_height.resolve(m_rem, parent_h).value_or(0));
    float max_h = s.max_height.resolve(m_rem, parent_h).value_or(inf);
    if (!known_w && !content_only)
        if (auto w = s.width.resolve(m_rem, parent_w))
            known_w = clamp_size(*w, min_w, max_w);
    if (!known_h && !content_only)
        if (auto h = s.height.resolve(m_rem, parent_h))
            known_h = clamp_size(*h, min_h, max_h);

    Size result;
    if (m_nodes[id].measure) {
        std::optional<float> iw, ih;
        if (known_w)
            iw = std::max(0.f, *known_w - edges.horizontal());
        if (known_h)
            ih = std::max(0.f, *known_h - edges.vertical());
        Size content = width_only
            ? Size { m_nodes[id].min_width(), 0 }
            : m_nodes[id].measure(iw, ih, aw.shrink(edges.horizontal()), ah.shrink(edges.vertical()));
        result.width = known_w ? *known_w : clamp_size(content.width + edges.horizontal(), min_w, max_w);
        result.height = known_h ? *known_h : clamp_size(content.height + edges.vertical(), min_h, max_h);
    } else if (width_only && !known_w) {
        result.width = clamp_size(children_min_width(id, parent_w) + edges.horizontal(), min_w, max_w);
    } else {
        result = compute_flex(m_nodes[id], known_w, known_h, aw, ah, parent_w, perform_layout);
        if (!known_w)
            result.width = clamp_size(result.width, min_w, max_w);
        if (!known_h)
            result.height = clamp_size(result.height, min_h, max_h);
    }
    return result;
}

// What was computed, kept: a layout in the node and the memo, a measure in the node's cache.
template<typename Matches>
inline void LayoutEngine::remember(
    LayoutId id, CacheEntry const& entry, bool perform_layout, Matches const& matches)
{
    std::uint64_t const hash = m_nodes[id].hash;
    auto& node = m_nodes[id];
    if (perform_layout) {
        node.relative.size = entry.size;
        if (hash && m_memo_on) {
            auto& next = next_memo(node);
            next.laid = entry;
            next.placed.clear();
            collect_placed(id, next.placed);
        }
    } else {
        if (node.cache.size() >= 8)
            node.cache.erase(node.cache.begin());
        node.cache.push_back(entry);
    }
    // A boundary's memo keeps every measure taken from it, its layout's among them (a leaf's measure and
    // layout are one), or tells that it did not.
    if (hash && (m_memo_on || node.boundary) && (!perform_layout || node.boundary)) {
        auto& next = next_memo(node);
        if (!m_memo_on || next.measures.size() >= (node.boundary ? 16u : 8u))
            next.incomplete = true;
        else if (!node.boundary || std::none_of(next.measures.begin(), next.measures.end(), matches))
            next.measures.push_back(entry);
    }
}

Size LayoutEngine::compute(LayoutId id, std::optional<float> known_w, std::optional<float> known_h,
    AvailableSpace aw, AvailableSpace ah, std::optional<float> parent_w, std::optional<float> parent_h,
    bool perform_layout, bool content_only, bool width_only)
{
    // Only a box that can answer its width alone does (answers_min_width); any other measures in full.
    width_only = width_only && !perform_layout && !known_w && aw.kind == AvailableSpace::Kind::MinContent
        && answers_min_width(id);
    // A box of no size of its own measures the same with or without it: one measure serves both.
    content_only = content_only && !(m_nodes[id].style.width.is_auto() && m_nodes[id].style.height.is_auto());
    // A box reads its parent's size only through percentages of its style, and a measured leaf the height
    // offered only through its measure: what it does not read is left out, so that the boxes around it,
    // each offering another height, find the one measure. A box over such leaves reads whether a height is
    // offered at its least (a column's min-content), never how much.
    if (m_nodes[id].no_percent)
        parent_w = parent_h = std::nullopt;
    if (m_nodes[id].by_width && (m_nodes[id].measure || ah.is_definite()))
        ah = AvailableSpace::max_content();
    if (m_nodes[id].measure)
        if (auto leaf = compute_leaf(
                id, known_w, known_h, aw, ah, parent_w, parent_h, perform_layout, content_only, width_only))
            return *leaf;
    auto matches = [&](CacheEntry const& e) {
        return e.content_only == content_only && e.width_only == width_only && same(e.known_w, known_w)
            && same(e.known_h, known_h) && e.aw == aw && e.ah == ah && same(e.parent_w, parent_w)
            && same(e.parent_h, parent_h);
    };
    if (auto size = computed_before(id, perform_layout, matches))
        return *size;
    ++m_computed;
    Size result = compute_size(
        id, known_w, known_h, aw, ah, parent_w, parent_h, perform_layout, content_only, width_only);
    CacheEntry entry { known_w, known_h, aw, ah, parent_w, parent_h, result, content_only, width_only };
    remember(id, entry, perform_layout, matches);
    return result;
}

std::optional<Size> LayoutEngine::compute_leaf(LayoutId id, std::optional<float> known_w,
    std::optional<float> known_h, AvailableSpace aw, AvailableSpace ah, std::optional<float> parent_w,
    std::optional<float> parent_h, bool perform_layout, bool content_only, bool width_only)
{
    auto& node = m_nodes[id];
    if (node.by_width && known_h) {
        // Its measure reads no height: a height it is given is its height, and its width is the one it
        // measures without (a text stretched across a row's height measures as it did for the row).
        Size size = compute(
            id, known_w, std::nullopt, aw, ah, parent_w, parent_h, perform_layout, content_only, width_only);
        size.height = *known_h;
        if (perform_layout)
            node.relative.size = size;
        return size;
    }
    if (!perform_layout)
        return std::nullopt;
    // A leaf's layout is its measure at the same sizes: the one it took while its parent measured serves.
    Size size = compute(id, known_w, known_h, aw, ah, parent_w, parent_h, false, content_only, false);
    node.relative.size = size;
    // What a boundary answered is checked against its layout too (answers_as).
    if (node.boundary && node.hash && m_memo_on) {
        auto& next = next_memo(node);
        next.laid = CacheEntry { known_w, known_h, aw, ah, parent_w, parent_h, size, content_only, false };
        next.placed.assign(1, node.relative);
    }
    return size;
}

// Found as the box is requested, from its children's: nothing under a requested box changes in a frame.
bool LayoutEngine::children_answer_min_width(
    LayoutStyle const& style, std::span<LayoutId const> children) const
{
    if (style.wrap != FlexWrap::NoWrap)
        return false;
    bool const row = style.direction == FlexDirection::Row;
    for (auto c : children) {
        auto const& cs = m_nodes[c].style;
        if (cs.display == Display::None || cs.position == Position::Absolute)
            continue;
        // In a row each child ends at its automatic minimum only while its own sizes leave it there, and
        // a child grown to the row's minimum sums to it only as near as floats allow.
        if (row
            && (!cs.basis.is_auto() || !cs.width.is_auto() || !cs.min_width.is_auto()
                || !cs.max_width.is_auto() || cs.overflow_x != Overflow::Visible
                || (cs.grow > 0 && !style.min_width.is_auto())))
            return false;
        if (!m_nodes[c].answers_min_width)
            return false;
    }
    return true;
}

float LayoutEngine::min_content_width(LayoutId root)
{
    VERIFY(root < m_count, "measure of a box that was not requested");
    auto [kw, kh] = root_size(root, AvailableSpace::min_content(), AvailableSpace::max_content());
    if (kw)
        return *kw;
    return compute(root, kw, kh, AvailableSpace::min_content(), AvailableSpace::max_content(), std::nullopt,
        std::nullopt, false, false, true)
        .width;
}

// What compute_flex gives a box's content width at a min-content width, from its children's widths
// alone: a row's children each at their automatic minimum side by side, a column's widest child.
float LayoutEngine::children_min_width(LayoutId id, std::optional<float> parent_w)
{
    LayoutStyle const s = m_nodes[id].style;
    std::vector<LayoutId> const children = m_nodes[id].children;
    bool const row = s.direction == FlexDirection::Row;
    auto edges = box_edges(s, m_rem, parent_w);
    auto margin = [&](Length l) { return l.resolve(m_rem, std::nullopt).value_or(0); };
    float gap = std::max(0.f, s.gap_x.resolve(m_rem, std::nullopt).value_or(0));
    float sum = 0, widest = 0;
    bool first = true;
    for (auto c : children) {
        auto const& cs = m_nodes[c].style;
        if (cs.display == Display::None || cs.position == Position::Absolute)
            continue;
        float margins = margin(cs.margin.left) + margin(cs.margin.right);
        float pb = box_edges(cs, m_rem, std::nullopt).horizontal();
        if (row) {
            float w = compute(c, std::nullopt, std::nullopt, AvailableSpace::min_content(),
                AvailableSpace::max_content(), std::nullopt, std::nullopt, false, true, true)
                          .width;
            sum += std::max(w, pb) + margins + (first ? 0 : gap);
        } else {
            float w;
            if (auto cw = cs.width.resolve(m_rem, std::nullopt))
                w = clamp_size(*cw, std::max(pb, cs.min_width.resolve(m_rem, std::nullopt).value_or(0)),
                    cs.max_width.resolve(m_rem, std::nullopt).value_or(inf));
            else
                w = compute(c, std::nullopt, std::nullopt, AvailableSpace::min_content(),
                    AvailableSpace::max_content(), std::nullopt, std::nullopt, false, false, true)
                        .width;
            widest = std::max(widest, w + margins);
        }
        first = false;
    }
    if (row)
        return sum;
    float pbc = edges.horizontal();
    auto mn = s.min_width.resolve(m_rem, parent_w);
    auto mx = s.max_width.resolve(m_rem, parent_w);
    return clamp_size(widest, mn ? *mn - pbc : 0, mx ? *mx - pbc : inf);
}

float LayoutEngine::automatic_minimum(
    Item& it, bool row, std::optional<float> parent_w, std::optional<float> parent_h)
{
    it.min_pending = false;
    // The automatic minimum reads the main size alone: in a row, a width.
    Size sz = row ? compute(it.id, std::nullopt, it.min_kcross, it.min_amain, it.min_across, parent_w,
                  parent_h, false, true, true)
                  : compute(it.id, it.min_kcross, std::nullopt, it.min_across, it.min_amain, parent_w,
                      parent_h, false, true);
    float content_min = row ? sz.width : sz.height;
    return std::min(std::min(content_min, it.min_cap), it.max_main);
}

// One flex container's computation, in the order its steps run: the items measured (bases and
// hypothetical sizes), broken into lines, their flexible lengths distributed, the lines' cross sizes
// and places, then the items aligned in their lines. m_nodes never grows during a computation, and
// nothing computed changes a box's style or its children: the references it holds stay valid.
struct LayoutEngine::Flex {
    LayoutEngine& e;
    LayoutStyle const& s;
    bool const row;
    bool const wraps;
    std::optional<float> parent_w;
    // The content box's offset in the box and the room its padding and border take.
    float edge_left = 0, edge_top = 0, edges_w = 0, edges_h = 0;
    std::optional<float> inner_w, inner_h, inner_main, inner_cross;
    AvailableSpace av_main, av_cross;
    float gap_main = 0, gap_cross = 0;
    std::vector<Item>& items;
    std::vector<LayoutId>& absolutes;
    std::vector<Line>& lines;
    // The main size the lines are resolved against, and the content box's sizes.
    float target_main = 0, container_main = 0, container_cross = 0;

    [[gnu::always_inline]] Flex(LayoutEngine& engine, LayoutStyle const& style, std::optional<float> known_w,
        std::optional<float> known_h, AvailableSpace aw, AvailableSpace ah, std::optional<float> parent_w,
        Scratch& scratch)
        : e(engine)
        , s(style)
        , row(style.direction == FlexDirection::Row)
        , wraps(style.wrap == FlexWrap::Wrap)
        , parent_w(parent_w)
        , items(scratch.items)
        , absolutes(scratch.absolutes)
        , lines(scratch.lines)
    {
        auto edges = box_edges(s, e.m_rem, parent_w);
        edge_left = edges.left(), edge_top = edges.top();
        edges_w = edges.horizontal(), edges_h = edges.vertical();
        if (known_w)
            inner_w = std::max(0.f, *known_w - edges_w);
        if (known_h)
            inner_h = std::max(0.f, *known_h - edges_h);
        AvailableSpace aw_in = inner_w ? AvailableSpace::definite(*inner_w) : aw.shrink(edges_w);
        AvailableSpace ah_in = inner_h ? AvailableSpace::definite(*inner_h) : ah.shrink(edges_h);
        inner_main = row ? inner_w : inner_h;
        inner_cross = row ? inner_h : inner_w;
        av_main = row ? aw_in : ah_in;
        av_cross = row ? ah_in : aw_in;
        gap_main = std::max(0.f, (row ? s.gap_x : s.gap_y).resolve(e.m_rem, inner_main).value_or(0));
        gap_cross = std::max(0.f, (row ? s.gap_y : s.gap_x).resolve(e.m_rem, inner_cross).value_or(0));
    }

    float main_of(Size sz) const { return row ? sz.width : sz.height; }
    float cross_of(Size sz) const { return row ? sz.height : sz.width; }

    // content_only measures what is inside a box, ignoring its own specified size (the automatic minimum).
    [[gnu::always_inline]] Size measure(LayoutId c, std::optional<float> kmain, std::optional<float> kcross,
        AvailableSpace amain, AvailableSpace across, bool content_only = false)
    {
        // The automatic minimum reads the main size alone: in a row, a width.
        return row
            ? e.compute(c, kmain, kcross, amain, across, inner_w, inner_h, false, content_only, content_only)
            : e.compute(c, kcross, kmain, across, amain, inner_w, inner_h, false, content_only);
    }

    // Measure: each item in the flow with its margins, limits, basis and hypothetical main size; the
    // absolutely placed ones aside, the hidden ones at nothing.
    [[gnu::always_inline]] void collect(std::vector<LayoutId> const& children)
    {
        for (auto c : children) {
            auto const& cs = e.m_nodes[c].style;
            if (cs.display == Display::None) {
                e.m_nodes[c].relative = {};
                continue;
            }
            if (cs.position == Position::Absolute) {
                absolutes.push_back(c);
                continue;
            }
            items.push_back(item(c, cs));
        }
    }

    [[gnu::always_inline]] Item item(LayoutId c, LayoutStyle const& cs)
    {
        Item it;
        it.id = c;
        auto mr = [&](Length l, bool& is_auto) {
            is_auto = l.is_auto();
            return l.resolve(e.m_rem, inner_w).value_or(0);
        };
        bool at, ar, ab, al;
        it.margin = { mr(cs.margin.top, at), mr(cs.margin.right, ar), mr(cs.margin.bottom, ab),
            mr(cs.margin.left, al) };
        it.auto_main_start = row ? al : at;
        it.auto_main_end = row ? ar : ab;
        it.auto_cross_start = row ? at : al;
        it.auto_cross_end = row ? ab : ar;
        it.align = cs.align_self.value_or(s.align_items);

        auto cedges = box_edges(cs, e.m_rem, inner_w);
        float pb_main = row ? cedges.horizontal() : cedges.vertical();
        float pb_cross = row ? cedges.vertical() : cedges.horizontal();
        auto main_style = (row ? cs.width : cs.height).resolve(e.m_rem, inner_main);
        it.cross_style = (row ? cs.height : cs.width).resolve(e.m_rem, inner_cross);
        it.max_main = (row ? cs.max_width : cs.max_height).resolve(e.m_rem, inner_main).value_or(inf);
        it.min_cross = std::max(
            pb_cross, (row ? cs.min_height : cs.min_width).resolve(e.m_rem, inner_cross).value_or(0));
        it.max_cross = (row ? cs.max_height : cs.max_width).resolve(e.m_rem, inner_cross).value_or(inf);
        if (it.cross_style)
            it.cross_style = clamp_size(*it.cross_style, it.min_cross, it.max_cross);

        it.stretched
            = it.align == Align::Stretch && !it.cross_style && !it.auto_cross_start && !it.auto_cross_end;
        basis(it, cs, main_style, pb_main);
        return it;
    }

    // The item's flex basis, its minimum along the main axis and its hypothetical main size.
    [[gnu::always_inline]] void basis(
        Item& it, LayoutStyle const& cs, std::optional<float> main_style, float pb_main)
    {
        std::optional<float> kcross = it.cross_style;
        if (!kcross && it.stretched && inner_cross && !wraps)
            kcross = clamp_size(*inner_cross - it.cross_margins(row), it.min_cross, it.max_cross);
        AvailableSpace across = av_cross.shrink(it.cross_margins(row));
        AvailableSpace content_main
            = av_main.kind == AvailableSpace::Kind::MinContent ? av_main : AvailableSpace::max_content();
        if (!row)
            content_main = av_main.shrink(it.main_margins(row));

        bool sized = false;
        if (auto b = cs.basis.resolve(e.m_rem, inner_main))
            it.basis = *b;
        else if (main_style)
            it.basis = *main_style, sized = true;
        else
            it.basis = main_of(measure(it.id, std::nullopt, kcross, content_main, across));
        it.basis = std::max(it.basis, pb_main);

        auto min_style = (row ? cs.min_width : cs.min_height).resolve(e.m_rem, inner_main);
        auto overflow = row ? cs.overflow_x : cs.overflow_y;
        if (min_style)
            it.min_main = *min_style;
        else if (overflow == Overflow::Visible) {
            // The automatic minimum of a flex item is its min-content size, capped by a specified size.
            // Capped by the size its basis is, it is below the item until the item shrinks: measured then.
            it.min_amain = row ? AvailableSpace::min_content() : content_main;
            it.min_across = across;
            it.min_kcross = kcross;
            it.min_cap = main_style.value_or(inf);
            it.min_pending = sized;
            if (!sized)
                it.min_main = e.automatic_minimum(it, row, inner_w, inner_h);
        }
        it.min_main = std::max(it.min_main, pb_main);
        it.hypo = clamp_size(it.basis, it.min_main, it.max_main);
    }

    [[gnu::always_inline]] void break_lines()
    {
        float limit = inf;
        if (wraps) {
            if (inner_main)
                limit = *inner_main;
            else if (av_main.is_definite())
                limit = av_main.value;
            else if (av_main.kind == AvailableSpace::Kind::MinContent)
                limit = 0;
        }
        float sum = 0;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            float outer = items[i].hypo + items[i].main_margins(row);
            if (i > begin && sum + gap_main + outer > limit) {
                lines.push_back({ begin, i });
                begin = i;
                sum = 0;
            }
            sum += (i > begin ? gap_main : 0) + outer;
        }
        lines.push_back({ begin, items.size() });
    }

    // The line's items side by side at their hypothetical main sizes.
    [[gnu::always_inline]] float line_hypo(Line const& l) const
    {
        float sum = 0;
        for (auto i = l.begin; i < l.end; ++i)
            sum += items[i].hypo + items[i].main_margins(row) + (i > l.begin ? gap_main : 0);
        return sum;
    }

    [[gnu::always_inline]] void resolve_target_main()
    {
        if (inner_main) {
            target_main = *inner_main;
            return;
        }
        target_main = 0;
        for (auto const& l : lines)
            target_main = std::max(target_main, line_hypo(l));
        if (row && av_main.is_definite())
            target_main = std::min(target_main, av_main.value);
        if (av_main.kind == AvailableSpace::Kind::MinContent)
            target_main = 0;
        float pbm = row ? edges_w : edges_h;
        auto mn = (row ? s.min_width : s.min_height).resolve(e.m_rem, row ? parent_w : std::nullopt);
        auto mx = (row ? s.max_width : s.max_height).resolve(e.m_rem, row ? parent_w : std::nullopt);
        target_main = clamp_size(target_main, mn ? *mn - pbm : 0, mx ? *mx - pbm : inf);
    }

    // Distribute: the line's flexible lengths resolved, its free space shared out round by round
    // until every item is frozen at its limits or its share.
    [[gnu::always_inline]] void resolve_line(Line const& l)
    {
        bool growing = line_hypo(l) < target_main;
        for (auto i = l.begin; i < l.end; ++i) {
            auto& it = items[i];
            // Only a line that shrinks reads a minimum below its items' bases (until then their padding
            // and border).
            if (!growing && it.min_pending)
                it.min_main = std::max(e.automatic_minimum(it, row, inner_w, inner_h), it.min_main);
            auto const& cs = e.m_nodes[it.id].style;
            float factor = growing ? cs.grow : cs.shrink;
            it.target = it.hypo;
            it.frozen = factor == 0 || (growing && it.basis > it.hypo) || (!growing && it.basis < it.hypo);
        }
        float initial_free = free_space(l);
        while (distribute(l, growing, initial_free)) { }
    }

    [[gnu::always_inline]] float free_space(Line const& l) const
    {
        float used = 0;
        for (auto i = l.begin; i < l.end; ++i) {
            auto& it = items[i];
            used += (it.frozen ? it.target : it.basis) + it.main_margins(row) + (i > l.begin ? gap_main : 0);
        }
        return target_main - used;
    }

    // One round: the unfrozen items take their shares, clamped; those that broke a limit the way the
    // total broke them freeze. False when none was left unfrozen.
    [[gnu::always_inline]] bool distribute(Line const& l, bool growing, float initial_free)
    {
        bool any = false;
        float factors = 0, scaled = 0;
        for (auto i = l.begin; i < l.end; ++i) {
            auto& it = items[i];
            if (it.frozen)
                continue;
            any = true;
            auto const& cs = e.m_nodes[it.id].style;
            factors += growing ? cs.grow : cs.shrink;
            scaled += cs.shrink * it.basis;
        }
        if (!any)
            return false;
        float remaining = free_space(l);
        if (factors < 1 && std::abs(initial_free * factors) < std::abs(remaining))
            remaining = initial_free * factors;
        // The item's share of the free space before its own limits apply.
        auto unclamped = [&](auto const& it) {
            auto const& cs = e.m_nodes[it.id].style;
            float t = it.basis;
            if (growing && factors > 0)
                t += remaining * cs.grow / factors;
            else if (!growing && scaled > 0)
                t += remaining * cs.shrink * it.basis / scaled;
            return t;
        };
        float violation = 0;
        for (auto i = l.begin; i < l.end; ++i) {
            auto& it = items[i];
            if (it.frozen)
                continue;
            float t = unclamped(it);
            float c = clamp_size(t, it.min_main, it.max_main);
            violation += c - t;
            it.target = c;
        }
        for (auto i = l.begin; i < l.end; ++i) {
            auto& it = items[i];
            if (it.frozen)
                continue;
            float t = unclamped(it);
            bool min_v = it.target > t, max_v = it.target < t;
            if (violation == 0 || (violation > 0 && min_v) || (violation < 0 && max_v))
                it.frozen = true;
        }
        return true;
    }

    // Each item's cross size, and each line's from its items' (with their baselines where they align on
    // them).
    [[gnu::always_inline]] void cross_sizes()
    {
        for (auto& l : lines) {
            float above = 0, below = 0;
            for (auto i = l.begin; i < l.end; ++i) {
                auto& it = items[i];
                if (it.cross_style)
                    it.cross = *it.cross_style;
                else if (it.stretched && !wraps && inner_cross)
                    // Stretched across a single line of a known size: that is its size, whatever it measures.
                    it.cross = clamp_size(*inner_cross - it.cross_margins(row), it.min_cross, it.max_cross);
                else
                    it.cross = cross_of(measure(it.id, it.target, std::nullopt,
                        AvailableSpace::definite(it.target), av_cross.shrink(it.cross_margins(row))));
                l.cross = std::max(l.cross, it.cross + it.cross_margins(row));
                if (row && it.align == Align::Baseline && !it.auto_cross_start && !it.auto_cross_end) {
                    // A baseline needs the item laid out; the final pass lays it out again in place.
                    e.compute(it.id, it.target, it.cross, AvailableSpace::definite(it.target),
                        AvailableSpace::definite(it.cross), inner_w, inner_h, true);
                    it.baseline = it.margin.top + e.baseline_of(it.id);
                    above = std::max(above, it.baseline);
                    below = std::max(below, it.cross + it.cross_margins(row) - it.baseline);
                    l.baseline = above;
                }
            }
            if (l.baseline)
                l.cross = std::max(l.cross, above + below);
        }
    }

    // The container's cross size from its lines', and each line's place across it.
    [[gnu::always_inline]] void pack_lines()
    {
        if (!wraps && inner_cross && !lines.empty())
            lines[0].cross = *inner_cross;
        float lines_cross = 0;
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines_cross += lines[i].cross + (i ? gap_cross : 0);
        if (inner_cross)
            container_cross = *inner_cross;
        else {
            float pbc = row ? edges_h : edges_w;
            auto mn = (row ? s.min_height : s.min_width).resolve(e.m_rem, row ? std::nullopt : parent_w);
            auto mx = (row ? s.max_height : s.max_width).resolve(e.m_rem, row ? std::nullopt : parent_w);
            container_cross = clamp_size(lines_cross, mn ? *mn - pbc : 0, mx ? *mx - pbc : inf);
            if (!wraps && !lines.empty())
                lines[0].cross = container_cross;
        }
        float free = container_cross - lines_cross;
        float start = 0, between = 0;
        if (wraps) {
            switch (s.align_content) {
            case Align::Stretch:
                if (free > 0)
                    for (auto& l : lines)
                        l.cross += free / lines.size();
                break;
            case Align::Center:
                start = free / 2;
                break;
            case Align::End:
                start = free;
                break;
            default:
                break;
            }
        }
        float pos = start;
        for (auto& l : lines) {
            l.pos = pos;
            pos += l.cross + gap_cross + between;
        }
    }

    [[gnu::always_inline]] void resolve_container_main()
    {
        container_main = target_main;
        if (inner_main)
            return;
        float widest = 0;
        for (auto const& l : lines) {
            float sum = 0;
            for (auto i = l.begin; i < l.end; ++i)
                sum += items[i].target + items[i].main_margins(row) + (i > l.begin ? gap_main : 0);
            widest = std::max(widest, sum);
        }
        container_main = std::max(target_main, widest);
    }

    [[gnu::always_inline]] Size size(std::optional<float> known_w, std::optional<float> known_h) const
    {
        Size result = row ? Size { container_main + edges_w, container_cross + edges_h }
                          : Size { container_cross + edges_w, container_main + edges_h };
        if (known_w)
            result.width = *known_w;
        if (known_h)
            result.height = *known_h;
        return result;
    }

    // Align: the line's items along the main axis by its auto margins or the container's justification,
    // then across it.
    [[gnu::always_inline]] void place_line(Line const& l)
    {
        float used = 0;
        int autos = 0;
        std::size_t n = l.end - l.begin;
        for (auto i = l.begin; i < l.end; ++i) {
            used += items[i].target + items[i].main_margins(row) + (i > l.begin ? gap_main : 0);
            autos += items[i].auto_main_start + items[i].auto_main_end;
        }
        float free = container_main - used;
        float pos = 0, between = 0, per_auto = 0;
        if (autos > 0)
            per_auto = std::max(0.f, free) / autos;
        else
            justify(free, n, pos, between);
        for (auto i = l.begin; i < l.end; ++i) {
            auto& it = items[i];
            if (it.auto_main_start)
                pos += per_auto;
            pos += row ? it.margin.left : it.margin.top;
            it.main_pos = pos;
            pos += it.target + (row ? it.margin.right : it.margin.bottom);
            if (it.auto_main_end)
                pos += per_auto;
            pos += gap_main + between;
            align_across(it, l);
        }
    }

    // Where the justification puts a line's first item and the room between its n items.
    [[gnu::always_inline]] void justify(float free, std::size_t n, float& pos, float& between) const
    {
        switch (s.justify) {
        case Justify::Start:
            break;
        case Justify::Center:
            pos = free / 2;
            break;
        case Justify::End:
            pos = free;
            break;
        case Justify::SpaceBetween:
            if (n > 1 && free > 0)
                between = free / (n - 1);
            break;
        case Justify::SpaceAround:
            if (free > 0) {
                between = free / n;
                pos = between / 2;
            }
            break;
        }
    }

    [[gnu::always_inline]] void align_across(Item& it, Line const& l) const
    {
        if (it.stretched)
            it.cross = clamp_size(l.cross - it.cross_margins(row), it.min_cross, it.max_cross);
        float cfree = l.cross - it.cross - it.cross_margins(row);
        float cstart = row ? it.margin.top : it.margin.left;
        if (it.auto_cross_start && it.auto_cross_end)
            cstart += std::max(0.f, cfree) / 2;
        else if (it.auto_cross_start)
            cstart += std::max(0.f, cfree);
        else if (!it.auto_cross_end) {
            if (it.align == Align::Center)
                cstart += cfree / 2;
            else if (it.align == Align::End)
                cstart += cfree;
            else if (it.align == Align::Baseline && l.baseline && row)
                cstart = *l.baseline - it.baseline + it.margin.top;
        }
        it.cross_pos = l.pos + cstart;
    }

    [[gnu::always_inline]] Point origin_of(Item const& it) const
    {
        return row ? Point { edge_left + it.main_pos, edge_top + it.cross_pos }
                   : Point { edge_left + it.cross_pos, edge_top + it.main_pos };
    }

    // A measure keeps where its items went, for a layout of the box in the same space.
    [[gnu::always_inline]] void keep(Node::Kept& kept, std::optional<float> known_w,
        std::optional<float> known_h, AvailableSpace aw, AvailableSpace ah, Size result) const
    {
        kept.valid = true;
        kept.memo_on = e.m_memo_on;
        kept.known_w = known_w, kept.known_h = known_h, kept.parent_w = parent_w;
        kept.aw = aw, kept.ah = ah;
        kept.size = result;
        kept.content_h = row ? container_cross : target_main;
        kept.content_span = row ? container_cross : container_main;
        kept.items.clear();
        for (auto const& it : items)
            kept.items.push_back(
                { it.id, origin_of(it), row ? Size { it.target, it.cross } : Size { it.cross, it.target } });
    }

    // Each item laid out at its size in its place, then the absolutely placed ones.
    [[gnu::always_inline]] void lay_out(Size result)
    {
        for (auto const& it : items) {
            Point origin = origin_of(it);
            if (row)
                e.compute(it.id, it.target, it.cross, AvailableSpace::definite(it.target),
                    AvailableSpace::definite(it.cross), inner_w, inner_h, true);
            else
                e.compute(it.id, it.cross, it.target, AvailableSpace::definite(it.cross),
                    AvailableSpace::definite(it.target), inner_w, inner_h, true);
            e.m_nodes[it.id].relative.origin = origin;
        }
        for (auto c : absolutes)
            e.layout_absolute(s, c, result);
    }
};

Size LayoutEngine::compute_flex(Node& node_ref, std::optional<float> known_w, std::optional<float> known_h,
    AvailableSpace aw, AvailableSpace ah, std::optional<float> parent_w, bool perform_layout)
{
    // Measured with both sides known, a box is that size whatever it holds: its children wait for its
    // layout.
    if (!perform_layout && known_w && known_h)
        return { *known_w, *known_h };
    // Measured, then laid out where it measured: its items go where the measure placed them.
    // A box under the root is laid out at a known width: a measure without one is not kept.
    bool const keeps = m_depth == 0 || (node_ref.by_width && known_w);
    if (perform_layout && kept_serves(node_ref, known_w, known_h, aw, ah, parent_w))
        return lay_out_kept(node_ref, known_w, known_h);

    // This depth's lists, their room kept from the boxes computed at it before.
    Scratch& scratch = scratch_at(m_depth);
    struct Deeper {
        std::size_t& depth;
        ~Deeper() { --depth; }
    } deeper { ++m_depth };
    scratch.items.clear(), scratch.absolutes.clear(), scratch.lines.clear();
    Flex flex(*this, node_ref.style, known_w, known_h, aw, ah, parent_w, scratch);
    flex.collect(node_ref.children);
    flex.break_lines();
    flex.resolve_target_main();
    for (auto const& l : flex.lines)
        flex.resolve_line(l);
    flex.cross_sizes();
    flex.pack_lines();
    flex.resolve_container_main();
    Size result = flex.size(known_w, known_h);
    if (!perform_layout && !keeps)
        return result;
    for (auto const& l : flex.lines)
        flex.place_line(l);
    if (!perform_layout) {
        flex.keep(node_ref.kept, known_w, known_h, aw, ah, result);
        return result;
    }
    flex.lay_out(result);
    return result;
}

// A box that reads no height offered (no percentage, no wrapping, no children that read one) lays out at
// the height it measured as it measured: its lines, or its main size, span that height either way, and its
// items' widths, all that a height given or not changes under it, read no height.
bool LayoutEngine::kept_serves(Node const& node, std::optional<float> known_w, std::optional<float> known_h,
    AvailableSpace aw, AvailableSpace ah, std::optional<float> parent_w) const
{
    auto const& kept = node.kept;
    if (!kept.valid || kept.memo_on != m_memo_on || !same(kept.known_w, known_w) || !(kept.aw == aw)
        || !(kept.ah == ah) || !same(kept.parent_w, parent_w))
        return false;
    if (same(kept.known_h, known_h))
        return true;
    auto const& s = node.style;
    if (kept.known_h || !known_h || !node.by_width || s.wrap != FlexWrap::NoWrap || !s.min_height.is_auto()
        || !s.max_height.is_auto())
        return false;
    float inner = std::max(0.f, *known_h - box_edges(s, m_rem, parent_w).vertical());
    return inner == kept.content_h && inner == kept.content_span;
}

// The items laid out as compute_flex lays them out after the measure that kept them: the same sizes in the
// same places, in the content box of the space given.
Size LayoutEngine::lay_out_kept(Node& node, std::optional<float> known_w, std::optional<float> known_h)
{
    auto const& s = node.style;
    auto const& kept = node.kept;
    auto edges = box_edges(s, m_rem, kept.parent_w);
    std::optional<float> inner_w, inner_h;
    if (known_w)
        inner_w = std::max(0.f, *known_w - edges.horizontal());
    if (known_h)
        inner_h = std::max(0.f, *known_h - edges.vertical());
    Size result { kept.size.width, known_h ? *known_h : kept.size.height };
    struct Deeper {
        std::size_t& depth;
        ~Deeper() { --depth; }
    } deeper { ++m_depth };
    for (auto c : node.children)
        if (m_nodes[c].style.display == Display::None)
            m_nodes[c].relative = {};
    for (auto const& p : kept.items) {
        compute(p.id, p.size.width, p.size.height, AvailableSpace::definite(p.size.width),
            AvailableSpace::definite(p.size.height), inner_w, inner_h, true);
        m_nodes[p.id].relative.origin = p.origin;
    }
    for (auto c : node.children)
        if (m_nodes[c].style.display != Display::None && m_nodes[c].style.position == Position::Absolute)
            layout_absolute(s, c, result);
    return result;
}

float LayoutEngine::baseline_of(LayoutId id) const
{
    auto const& n = m_nodes[id];
    if (n.measure) {
        if (!n.baseline)
            return n.relative.size.height;
        auto edges = box_edges(n.style, m_rem, std::nullopt);
        return edges.top()
            + n.baseline(
                { n.relative.size.width - edges.horizontal(), n.relative.size.height - edges.vertical() });
    }
    // The first item in the flow carries the container's baseline.
    for (auto c : n.children) {
        auto const& cs = m_nodes[c].style;
        if (cs.display == Display::None || cs.position == Position::Absolute)
            continue;
        return m_nodes[c].relative.origin.y + baseline_of(c);
    }
    return n.relative.size.height;
}

// Placed against the parent's padding box; it leaves the flex flow.
void LayoutEngine::layout_absolute(LayoutStyle const& ps, LayoutId child, Size size)
{
    float cb_w = std::max(0.f, size.width - ps.border.left - ps.border.right);
    float cb_h = std::max(0.f, size.height - ps.border.top - ps.border.bottom);
    auto const& cs = m_nodes[child].style;
    auto edges = box_edges(ps, m_rem, std::nullopt);
    auto l = cs.inset.left.resolve(m_rem, cb_w), r = cs.inset.right.resolve(m_rem, cb_w);
    auto t = cs.inset.top.resolve(m_rem, cb_h), b = cs.inset.bottom.resolve(m_rem, cb_h);
    auto m = [&](Length x) { return x.resolve(m_rem, cb_w).value_or(0); };
    Edges<float> mg { m(cs.margin.top), m(cs.margin.right), m(cs.margin.bottom), m(cs.margin.left) };
    std::optional<float> w = cs.width.resolve(m_rem, cb_w), h = cs.height.resolve(m_rem, cb_h);
    if (!w && l && r)
        w = std::max(0.f, cb_w - *l - *r - mg.left - mg.right);
    if (!h && t && b)
        h = std::max(0.f, cb_h - *t - *b - mg.top - mg.bottom);
    Size sz = compute(
        child, w, h, AvailableSpace::definite(cb_w), AvailableSpace::definite(cb_h), cb_w, cb_h, false);
    float x = l ? ps.border.left + *l + mg.left
        : r     ? ps.border.left + cb_w - *r - sz.width - mg.right
                : edges.left() + mg.left;
    float y = t ? ps.border.top + *t + mg.top
        : b     ? ps.border.top + cb_h - *b - sz.height - mg.bottom
                : edges.top() + mg.top;
    compute(child, sz.width, sz.height, AvailableSpace::definite(sz.width),
        AvailableSpace::definite(sz.height), cb_w, cb_h, true);
    m_nodes[child].relative.origin = { x, y };
}

} // namespace ui
