/*
 * Finds the element whose tooltip is wanted, waits, then builds and places its view. Paint
 * registers into m_next, which end_frame turns into m_cur, the list that hover tests and show
 * read. update tracks the hovered key and starts the timer, show fills m_shown, and prepaint lays
 * that out as the m_overlay that paint draws.
 */
#include <ui/tooltip.hpp>

#include <ui/window.hpp>

#include <algorithm>

namespace ui {

namespace {

    constexpr float gap = 4;
    // Kept off the window's edges, and no wider than a comfortable line.
    constexpr float margin = 4;
    constexpr float max_width = 360;

} // namespace

void Tooltips::add(std::size_t hitbox, ElementId key, Bounds bounds, TooltipBuilder build)
{
    m_next.push_back({ hitbox, key, bounds, std::move(build) });
}

void Tooltips::carry(std::size_t begin, std::size_t end)
{
    // Copied rather than moved, as m_cur still answers hover tests until end_frame replaces it.
    for (std::size_t i = begin; i < end && i < m_cur.size(); ++i)
        m_next.push_back(m_cur[i]);
}

Tooltips::Registration const* Tooltips::hovered(Window const& window) const
{
    // The topmost: painted last.
    for (auto it = m_cur.rbegin(); it != m_cur.rend(); ++it)
        if (window.is_hitbox_hovered(it->hitbox))
            return &*it;
    return nullptr;
}

void Tooltips::update(Window& window, App& cx, bool moved)
{
    auto const* r = hovered(window);
    std::optional<ElementId> target = r ? std::optional(r->key) : std::nullopt;
    if (target != m_target) {
        m_target = target;
        m_suppressed = false;
        // This comes before the spawn because hide empties m_timer; the other way round, the new
        // wait would be dropped.
        hide(window);
        if (target)
            m_timer = cx.spawn(wait_then_show(this, &window, &cx));
        return;
    }
    if (!target)
        return;
    if (m_shown)
        m_shown->anchor = r->bounds;
    else if (moved && !m_suppressed)
        // Resting means not moving: a move starts the wait over.
        m_timer = cx.spawn(wait_then_show(this, &window, &cx));
}

void Tooltips::pressed(Window& window)
{
    hide(window);
    // Holds until the target changes, so the tooltip does not come back while the pointer stays on
    // the pressed element.
    m_suppressed = m_target.has_value();
}

void Tooltips::hide(Window& window)
{
    m_timer = {};
    if (m_shown) {
        m_shown.reset();
        window.refresh();
    }
}

Task<void> Tooltips::wait_then_show(Tooltips* self, Window* window, App* cx)
{
    co_await timer(delay);
    self->show(*window, *cx);
}

void Tooltips::show(Window& window, App& cx)
{
    if (!m_target || m_suppressed)
        return;
    // Looked up again after the wait, since the frame may have changed; an element no longer
    // registered gets no tooltip.
    auto it
        = std::find_if(m_cur.begin(), m_cur.end(), [&](Registration const& r) { return r.key == *m_target; });
    if (it == m_cur.end())
        return;
    m_shown = Shown { it->key, it->build(window, cx), it->bounds };
    window.refresh();
}

void Tooltips::prepaint(Window& window, App& cx)
{
    // Cleared ahead of the early returns, so that paint finds no overlay from an earlier frame.
    m_overlay.reset();
    if (!m_shown || !m_shown->view.render)
        return;
    window.push_id_scope(child_id(root_element_id, "#tooltip"), "#tooltip");
    AnyElement e = m_shown->view.render(window, cx);
    if (e.is_empty()) {
        window.pop_id_scope();
        return;
    }
    e.request_layout(window, cx);
    window.pop_id_scope();
    Size vp = window.viewport_size();
    // As wide as its text, up to a readable line; a longer text wraps at that width.
    float widest = std::max(0.f, std::min(max_width, vp.width - 2 * margin));
    Size sz = e.measure_as_root(AvailableSpace::max_content(), AvailableSpace::max_content(), window);
    if (sz.width > widest)
        sz = e.measure_as_root(AvailableSpace::definite(widest), AvailableSpace::max_content(), window);
    // Centred below the element, else above it; always inside the window.
    Bounds a = m_shown->anchor;
    float x = a.left() + (a.size.width - sz.width) / 2;
    float room = vp.width - sz.width;
    // Where less than both margins is left, the clamp's bounds would cross, so the tooltip is
    // centred, or starts at 0 when wider than the window. Otherwise an x of -20 becomes 4.
    x = room > 2 * margin ? std::clamp(x, margin, room - margin) : std::max(0.f, room / 2);
    float y = a.bottom() + gap;
    if (y + sz.height > vp.height)
        y = a.top() - gap - sz.height;
    y = std::clamp(y, 0.f, std::max(0.f, vp.height - sz.height));
    e.prepaint_at({ x, y }, window, cx);
    m_overlay = std::move(e);
}

void Tooltips::paint(Window& window, App& cx)
{
    if (m_overlay)
        m_overlay->paint(window, cx);
}

} // namespace ui
