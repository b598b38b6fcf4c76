#include <ui/list.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace ui {

namespace {

    // Rows laid out ahead past each side of the overdraw, and the bytes of their text shaped a frame.
    constexpr std::size_t ahead_rows = 2;
    constexpr std::size_t ahead_bytes = 800;

    // Prefix sums of measured heights and of measured counts, so a row's offset costs O(log n).
    class HeightTree {
    public:
        void assign(std::vector<float> const& heights)
        {
            std::size_t n = heights.size();
            m_sum.assign(n + 1, 0);
            m_count.assign(n + 1, 0);
            for (std::size_t i = 0; i < n; ++i) {
                if (heights[i] >= 0)
                    add_raw(i, heights[i], 1);
            }
        }
        void add(std::size_t i, double h, int c) { add_raw(i, h, c); }
        // Sum of measured heights and count of measured rows in [0, i).
        std::pair<double, long> prefix(std::size_t i) const
        {
            double s = 0;
            long c = 0;
            for (; i > 0; i -= i & (~i + 1)) {
                s += m_sum[i];
                c += m_count[i];
            }
            return { s, c };
        }
        std::size_t size() const { return m_sum.empty() ? 0 : m_sum.size() - 1; }

    private:
        void add_raw(std::size_t i, double h, int c)
        {
            for (std::size_t k = i + 1; k < m_sum.size(); k += k & (~k + 1)) {
                m_sum[k] += h;
                m_count[k] += c;
            }
        }
        std::vector<double> m_sum;
        std::vector<long> m_count;
    };

} // namespace

struct ListState::Inner {
    Alignment alignment;
    float overdraw;
    std::vector<float> heights; // < 0: unmeasured
    HeightTree tree;
    double measured_sum = 0;
    std::size_t measured = 0;
    ListOffset top;
    bool at_end = false;
    std::optional<ListOffset> pending;
    Bounds viewport;
    std::size_t rendered = 0;
    std::function<void(ListScrollEvent const&, Window&, App&)> on_scroll;
    struct Drag {
        float start_y;
        double start_top;
        double content;
    };
    std::optional<Drag> drag;
    // Rows past the overdraw whose text was shaped ahead in full, with the cache entries it uses.
    std::vector<std::pair<std::size_t, std::vector<TextSystem::Use>>> ahead;
    // The rows rendered in the last frame, the first and the last.
    std::pair<std::size_t, std::size_t> shown { 1, 0 };
    bool upwards = false; // the last rows to enter came from above (at first: the list starts at its end)

    double estimate() const { return measured ? measured_sum / double(measured) : 24.0; }
    void rebuild()
    {
        tree.assign(heights);
        measured_sum = 0;
        measured = 0;
        for (float h : heights)
            if (h >= 0)
                measured_sum += h, ++measured;
    }
    double offset_of(std::size_t i) const
    {
        auto [s, c] = tree.prefix(i);
        return s + double(long(i) - c) * estimate();
    }
    double height_of(std::size_t i) const { return heights[i] >= 0 ? heights[i] : estimate(); }
    double total() const { return offset_of(heights.size()); }
    void record(std::size_t i, float h)
    {
        float old = heights[i];
        if (old == h)
            return;
        if (old >= 0) {
            tree.add(i, double(h) - old, 0);
            measured_sum += double(h) - old;
        } else {
            tree.add(i, h, 1);
            measured_sum += h;
            ++measured;
        }
        heights[i] = h;
    }
    // The row holding px (clamped), by binary search over the prefix sums.
    ListOffset at_px(double px) const
    {
        std::size_t n = heights.size();
        if (n == 0 || px <= 0)
            return {};
        std::size_t lo = 0, hi = n;
        while (hi - lo > 1) {
            std::size_t mid = (lo + hi) / 2;
            if (offset_of(mid) <= px)
                lo = mid;
            else
                hi = mid;
        }
        return { lo, float(px - offset_of(lo)) };
    }
    double top_px() const
    {
        return heights.empty() ? 0 : offset_of(std::min(top.item, heights.size())) + top.offset_in_item;
    }

    double viewport_height() const { return viewport.size.height; }
    double max_top() const { return std::max(0.0, total() - viewport_height()); }
    double shown_top() const { return at_end ? max_top() : std::min(top_px(), max_top()); }
    double content() const { return drag ? drag->content : total(); }
    void scroll_to_px(double px)
    {
        px = std::clamp(px, 0.0, max_top());
        at_end = px >= max_top() - 0.5;
        top = at_px(px);
    }
    // The thumb's length and its bounds in the viewport, when the rows overflow by half a pixel or more.
    std::optional<std::pair<float, Bounds>> thumb() const
    {
        float H = viewport.size.height;
        double m = std::max(0.0, content() - H);
        if (H <= 0 || m < 0.5)
            return std::nullopt;
        float L = std::clamp(float(double(H) * H / (H + m)), std::min(24.f, H), H);
        float f = float(std::clamp(shown_top() / m, 0.0, 1.0));
        return std::pair { L, Bounds { { viewport.right() - 8, viewport.top() + (H - L) * f }, { 6, L } } };
    }
    void user_scrolled(Window& w, App& cx)
    {
        w.refresh();
        if (on_scroll) {
            auto fn = on_scroll;
            fn(ListScrollEvent { top, shown_top() > 0 }, w, cx);
        }
    }
};

ListState::ListState(std::size_t count, Alignment alignment, float overdraw)
    : m_inner(std::make_shared<Inner>())
{
    m_inner->alignment = alignment;
    m_inner->overdraw = overdraw;
    m_inner->heights.assign(count, -1);
    m_inner->rebuild();
    if (alignment == Alignment::Bottom)
        m_inner->at_end = true;
    m_inner->upwards = m_inner->at_end;
}

std::size_t ListState::item_count() const
{
    return m_inner->heights.size();
}

void ListState::splice(std::size_t a, std::size_t b, std::size_t new_count)
{
    auto& in = *m_inner;
    b = std::min(b, in.heights.size());
    a = std::min(a, b);
    in.heights.erase(in.heights.begin() + long(a), in.heights.begin() + long(b));
    in.heights.insert(in.heights.begin() + long(a), new_count, -1.f);
    in.rebuild();
    in.ahead.clear();
    in.shown = { 1, 0 };
    if (in.top.item >= b)
        in.top.item = in.top.item + new_count - (b - a);
    else if (in.top.item >= a)
        in.top = { a, 0 };
}

void ListState::reset(std::size_t count)
{
    auto& in = *m_inner;
    in.heights.assign(count, -1);
    in.rebuild();
    in.ahead.clear();
    in.shown = { 1, 0 };
    in.top = {};
    in.pending.reset();
    in.drag.reset();
    in.at_end = in.alignment == Alignment::Bottom;
    in.upwards = in.at_end;
}

void ListState::scroll_to(ListOffset offset)
{
    m_inner->pending = offset;
}
void ListState::scroll_to_reveal_item(std::size_t index)
{
    auto& in = *m_inner;
    if (index >= in.heights.size())
        return;
    double top = in.shown_top(), view = in.viewport_height();
    double y = in.offset_of(index), h = in.height_of(index);
    if (y < top || h >= view)
        in.scroll_to_px(y);
    else if (y + h > top + view)
        in.scroll_to_px(y + h - view);
    else
        return;
    in.pending.reset();
}

ListOffset ListState::logical_scroll_top() const
{
    return m_inner->top;
}
float ListState::content_height() const
{
    return float(m_inner->content());
}
bool ListState::is_dragging() const
{
    return m_inner->drag.has_value();
}
Bounds ListState::viewport_bounds() const
{
    return m_inner->viewport;
}
float ListState::scroll_px_offset_from_top() const
{
    return float(m_inner->top_px());
}
std::size_t ListState::rows_rendered_last_frame() const
{
    return m_inner->rendered;
}

std::optional<float> ListState::row_height(std::size_t i) const
{
    if (i >= m_inner->heights.size() || m_inner->heights[i] < 0)
        return std::nullopt;
    return m_inner->heights[i];
}

void ListState::set_scroll_handler(std::function<void(ListScrollEvent const&, Window&, App&)> fn)
{
    m_inner->on_scroll = std::move(fn);
}

LayoutId List::request_layout(Window& window, App&)
{
    m_key = window.current_element_key();
    m_path = window.current_element_path();
    return window.request_layout(m_style, {});
}

namespace {

    // Rows and their y relative to the viewport top, and their indices.
    struct PlacedRows {
        std::vector<std::pair<AnyElement, float>> rows;
        std::vector<std::size_t> indices;
    };

    // At the end: from the last row upwards, never every row of a long list; short content sits at the top.
    template<typename Render>
    void place_from_end(ListState::Inner& in, float H, Render&& render, PlacedRows& placed)
    {
        std::size_t n = in.heights.size();
        float y = H;
        std::vector<std::tuple<std::size_t, AnyElement, float>> rows;
        for (std::size_t i = n; i-- > 0 && y > -in.overdraw;) {
            auto [row, h] = render(i);
            y -= h;
            rows.emplace_back(i, std::move(row), h);
        }
        double top = std::max(0.0, in.total() - H);
        in.top = in.at_px(top);
        for (auto& [i, row, h] : rows) {
            placed.rows.emplace_back(std::move(row), float(in.offset_of(i) - top));
            placed.indices.push_back(i);
        }
    }

    // The scroll top clamped to the content, then the rows down from it and up into the overdraw.
    template<typename Render>
    void place_from_top(ListState::Inner& in, float H, Render&& render, PlacedRows& placed)
    {
        std::size_t n = in.heights.size();
        double max_top = std::max(0.0, in.total() - H);
        if (in.top_px() > max_top)
            in.top = in.at_px(max_top);
        if (in.top.item >= n)
            in.top = { n - 1, 0 };
        float y = -in.top.offset_in_item;
        for (std::size_t i = in.top.item; i < n && y < H + in.overdraw; ++i) {
            auto [row, h] = render(i);
            placed.rows.emplace_back(std::move(row), y);
            placed.indices.push_back(i);
            y += h;
        }
        y = -in.top.offset_in_item;
        for (std::size_t i = in.top.item; i-- > 0 && y > -in.overdraw;) {
            auto [row, h] = render(i);
            y -= h;
            placed.rows.emplace_back(std::move(row), y);
            placed.indices.push_back(i);
        }
    }

    // The rows just past the overdraw on each side are laid out ahead, never shown nor measured: one at a
    // time, its new text shaped under a small allowance a frame until none is left, so that the frame a
    // row enters the overdraw costs about what the others do. A row shaped in full keeps its text's
    // cache entries alive from then on without being laid out again.
    template<typename LayOut>
    void lay_out_ahead(
        ListState::Inner& in, std::vector<std::size_t> const& indices, Window& window, LayOut&& lay_out)
    {
        std::vector<std::pair<std::size_t, std::vector<TextSystem::Use>>> ready;
        if (indices.empty()) {
            in.ahead = std::move(ready);
            return;
        }
        std::size_t n = in.heights.size();
        auto [lo, hi] = std::minmax_element(indices.begin(), indices.end());
        // On the side the list last moved to; not in a frame a row entered the overdraw, whose layout and
        // this one's would add up.
        bool first = in.shown.first > in.shown.second;
        bool laid = first || *lo < in.shown.first || *hi > in.shown.second;
        if (!first && *lo < in.shown.first)
            in.upwards = true;
        else if (!first && *hi > in.shown.second)
            in.upwards = false;
        bool up = in.upwards;
        in.shown = { *lo, *hi };
        std::vector<std::size_t> ahead;
        for (std::size_t k = 1; k <= ahead_rows; ++k) {
            if (!up && *hi + k < n)
                ahead.push_back(*hi + k);
            if (up && *lo >= k)
                ahead.push_back(*lo - k);
        }
        auto& text = window.text_system();
        for (auto i : ahead) {
            auto done
                = std::find_if(in.ahead.begin(), in.ahead.end(), [&](auto const& r) { return r.first == i; });
            if (done != in.ahead.end()) {
                text.keep(done->second);
                ready.push_back(std::move(*done));
                continue;
            }
            if (std::exchange(laid, true))
                continue;
            std::vector<TextSystem::Use> uses;
            auto* log = text.use_log();
            text.set_use_log(&uses);
            text.begin_ahead(ahead_bytes);
            window.layout_engine().set_memo(false);
            lay_out(i);
            window.layout_engine().set_memo(true);
            text.set_use_log(log);
            if (!text.end_ahead())
                ready.emplace_back(i, std::move(uses));
        }
        in.ahead = std::move(ready);
    }

    // Scrolled, dragged or spliced between frames: a cached view around the list is drawn again.
    void depend_on_scroll(Window& window, std::shared_ptr<ListState::Inner> const& inner)
    {
        window.depend_on([inner] {
            std::uint64_t h = inner->top.item * 0x9e3779b97f4a7c15ull
                ^ std::bit_cast<std::uint32_t>(inner->top.offset_in_item);
            h = h * 31 + inner->heights.size();
            return h * 8 + (inner->at_end ? 1 : 0) + (inner->pending ? 2 : 0) + (inner->drag ? 4 : 0);
        });
    }

} // namespace

void List::prepaint(Bounds bounds, Window& window, App& cx)
{
    auto& in = *m_state.inner();
    in.viewport = bounds;
    m_rows.clear();
    m_hitbox = window.insert_hitbox(bounds, false, m_key);
    std::size_t n = in.heights.size();
    if (in.pending) {
        if (in.pending->item >= n)
            in.at_end = true;
        else {
            in.at_end = false;
            in.top = *in.pending;
        }
        in.pending.reset();
    }
    float H = bounds.size.height;
    auto width = AvailableSpace::definite(bounds.size.width);
    auto lay_out = [&](std::size_t i) {
        AnyElement row = m_render(i, window, cx);
        if (row.is_empty())
            row = AnyElement(std::string());
        // A row with an id of its own (the caller's key for the item) keeps its per-id state by that id
        // wherever inserts above move it; a row without one is keyed by its index.
        bool keyed = row.get()->element_id().has_value();
        if (keyed)
            window.push_id_scope(m_key, m_path);
        else {
            auto segment = std::to_string(i);
            window.push_id_scope(child_id(m_key, segment), m_path + "/" + segment);
        }
        row.request_layout(window, cx);
        window.pop_id_scope();
        float h = row.measure_as_root(width, AvailableSpace::max_content(), window).height;
        return std::pair { std::move(row), h };
    };
    auto render = [&](std::size_t i) {
        auto out = lay_out(i);
        in.record(i, out.second);
        return out;
    };
    PlacedRows placed;
    window.push_content_mask(bounds);
    if (in.at_end && n > 0)
        place_from_end(in, H, render, placed);
    else if (n > 0)
        place_from_top(in, H, render, placed);
    in.rendered = placed.rows.size();
    for (auto& [row, y] : placed.rows) {
        row.prepaint_at({ bounds.left(), bounds.top() + y }, window, cx);
        m_rows.push_back(std::move(row));
    }
    lay_out_ahead(in, placed.indices, window, lay_out);
    depend_on_scroll(window, m_state.inner());
    m_thumb.reset();
    if (m_thumb_color)
        if (auto t = in.thumb())
            m_thumb = window.insert_hitbox(t->second, false);
    window.pop_content_mask();
}

namespace {

    // The drag follows the pointer anywhere in the window while the left button is held.
    void follow_thumb_drag(Window& window, std::shared_ptr<ListState::Inner> const& inner)
    {
        window.on_mouse_event<MouseMoveEvent>(
            [inner](MouseMoveEvent const& e, DispatchPhase p, Window& w, App& cx) {
                auto& in = *inner;
                if (p != DispatchPhase::Bubble || !in.drag)
                    return;
                if (!e.pressed.contains(MouseButton::Left)) {
                    in.drag.reset();
                    w.refresh();
                    return;
                }
                auto t = in.thumb();
                if (!t)
                    return;
                double H = in.viewport_height(), m = std::max(0.0, in.drag->content - H);
                double track = H - std::min(H, double(t->first));
                in.scroll_to_px(
                    in.drag->start_top + double(e.position.y - in.drag->start_y) * m / std::max(track, 1.0));
                in.user_scrolled(w, cx);
            });
        window.on_mouse_event<MouseUpEvent>([inner](MouseUpEvent const&, DispatchPhase p, Window& w, App&) {
            if (p == DispatchPhase::Bubble && inner->drag) {
                inner->drag.reset();
                w.refresh();
            }
        });
    }

} // namespace

void List::paint(Bounds bounds, Window& window, App& cx)
{
    window.push_content_mask(bounds);
    for (auto& r : m_rows)
        r.paint(window, cx);
    if (m_thumb) {
        Quad q;
        q.bounds = m_thumb->bounds;
        q.background = *m_thumb_color;
        q.radii = Corners<float>::all(9999);
        window.paint_quad(q);
    }
    window.pop_content_mask();
    if (!m_hitbox)
        return;
    Hitbox hb = *m_hitbox;
    auto inner = m_state.inner();
    if (m_thumb) {
        Hitbox thumb = *m_thumb;
        window.on_mouse_event<MouseDownEvent>(
            [thumb, inner](MouseDownEvent const& e, DispatchPhase p, Window& w, App& cx) {
                if (p != DispatchPhase::Bubble || e.button != MouseButton::Left || !thumb.is_hovered(w))
                    return;
                inner->drag = ListState::Inner::Drag { e.position.y, inner->shown_top(), inner->total() };
                cx.stop_propagation();
                w.refresh();
            });
    }
    follow_thumb_drag(window, inner);
    window.on_mouse_event<ScrollWheelEvent>(
        [hb, inner](ScrollWheelEvent const& e, DispatchPhase p, Window& w, App& cx) {
            if (p != DispatchPhase::Bubble || !hb.is_hovered(w))
                return;
            auto& in = *inner;
            double top = in.shown_top();
            double next = std::clamp(top - e.pixel_delta(w.line_height()).y, 0.0, in.max_top());
            if (next == top)
                return;
            in.scroll_to_px(next);
            cx.stop_propagation();
            in.user_scrolled(w, cx);
        });
}

} // namespace ui
