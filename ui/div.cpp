#include <ui/div.hpp>

#include <bit>

namespace ui {

namespace {

    float resolve_px(Length l, float rem)
    {
        return std::max(0.f, l.resolve(rem, std::nullopt).value_or(0));
    }

    Point clamp_offset(Point o, Size max)
    {
        return { std::clamp(o.x, -max.width, 0.f), std::clamp(o.y, -max.height, 0.f) };
    }

} // namespace

void Div::apply(
    Decoration const& over, std::optional<Hsla> text_color, Decoration* deco, TextStyleRefinement& text)
{
    if (text_color)
        text.color = text_color;
    if (!deco)
        return;
    if (over.background) {
        deco->background = over.background;
        deco->gradient.reset();
    }
    if (over.gradient)
        deco->gradient = over.gradient;
    if (over.border_color)
        deco->border_color = over.border_color;
    if (over.opacity)
        deco->opacity = over.opacity;
    if (!over.shadows.empty())
        deco->shadows = over.shadows;
}

void Div::apply_states(Window& window, Decoration* deco, TextStyleRefinement& text) const
{
    if (m_group_hover)
        if (auto group = window.group_key(m_group_hover->group)) {
            // A hover change of the group redraws, as the element's own hover would.
            if (window.group_hovered(m_group_hover->group, *group))
                apply(m_group_hover->style.deco, m_group_hover->style.text, deco, text);
        }
    if (m_hover && window.is_hovered_key(m_key))
        apply(*m_hover, m_hover_text, deco, text);
    if (m_active && window.is_active_key(m_key))
        apply(m_active->deco, m_active->text, deco, text);
    if (m_drag_over && window.is_drag_over(m_key))
        apply(*m_drag_over, std::nullopt, deco, text);
}

void Div::push_text_style(Window& window) const
{
    bool sets_text
        = m_hover_text || (m_active && m_active->text) || (m_group_hover && m_group_hover->style.text);
    if (!sets_text) {
        window.push_text_style(m_text);
        return;
    }
    TextStyleRefinement text = m_text;
    apply_states(window, nullptr, text);
    window.push_text_style(text);
}

bool Div::needs_hitbox() const
{
    return m_hover || m_on_hover || m_on_drop || m_active || m_group || m_tooltip || m_occlude
        || m_deco.cursor || m_focus || !m_mouse_down.empty() || !m_mouse_up.empty() || !m_mouse_up_out.empty()
        || !m_mouse_down_out.empty() || !m_mouse_move.empty() || !m_click.empty() || !m_wheel.empty()
        || m_layout.overflow_x == Overflow::Scroll || m_layout.overflow_y == Overflow::Scroll;
}

LayoutId Div::request_layout(Window& window, App& cx)
{
    m_key = window.current_element_key();
    if (m_id || !m_role.empty())
        m_path = window.current_element_path();
    push_text_style(window);
    if (m_group)
        window.push_group(*m_group, m_key);
    std::vector<LayoutId> ids;
    ids.reserve(m_children.size());
    for (auto& c : m_children)
        ids.push_back(c.request_layout(window, cx));
    if (m_group)
        window.pop_group();
    window.pop_text_style();
    return window.request_layout(m_layout, ids);
}

void Div::prepaint(Bounds bounds, Window& window, App& cx)
{
    if (m_id)
        window.record_element_bounds(m_key, bounds);
    if (m_id || !m_role.empty())
        window.record_element(m_key, std::move(m_path), m_role, m_label, bounds, m_focus);
    if (needs_hitbox())
        m_hitbox = window.insert_hitbox(bounds, m_occlude, m_key);
    if (m_hover)
        window.mark_hover_styled(m_key);
    if (m_active)
        window.mark_active_styled(m_key);
    auto const& b = m_layout.border;
    Bounds padding_box { { bounds.left() + b.left, bounds.top() + b.top },
        { std::max(0.f, bounds.size.width - b.left - b.right),
            std::max(0.f, bounds.size.height - b.top - b.bottom) } };
    bool clips = m_layout.overflow_x != Overflow::Visible || m_layout.overflow_y != Overflow::Visible;
    bool scrolls = m_layout.overflow_x == Overflow::Scroll || m_layout.overflow_y == Overflow::Scroll;
    push_text_style(window);
    if (m_group)
        window.push_group(*m_group, m_key);
    if (scrolls) {
        m_scroll = m_scroll_handle ? *m_scroll_handle : window.element_state<ScrollHandle>(m_key);
        auto& st = m_scroll->state();
        float rem = window.rem_size();
        float pad_top = resolve_px(m_layout.padding.top, rem),
              pad_bottom = resolve_px(m_layout.padding.bottom, rem);
        float pad_right = resolve_px(m_layout.padding.right, rem);
        float content_right = 0, content_bottom = 0;
        st.children.clear();
        for (auto const& c : m_children) {
            Bounds cb = window.layout_bounds(c.layout_id()).offset(Point { -bounds.left(), -bounds.top() });
            st.children.push_back(cb);
            content_right = std::max(content_right, cb.right());
            content_bottom = std::max(content_bottom, cb.bottom());
        }
        Size max { m_layout.overflow_x == Overflow::Scroll
                ? std::max(0.f, content_right + pad_right + b.right - bounds.size.width)
                : 0,
            m_layout.overflow_y == Overflow::Scroll
                ? std::max(0.f, content_bottom + pad_bottom + b.bottom - bounds.size.height)
                : 0 };
        Point off = st.offset;
        float first_top = b.top + pad_top;
        if (st.to_bottom)
            off.y = -max.height;
        if (st.scroll_to_top_of_item && *st.scroll_to_top_of_item < st.children.size())
            off.y = -(st.children[*st.scroll_to_top_of_item].top() - first_top);
        if (st.scroll_to_item && *st.scroll_to_item < st.children.size()) {
            auto const& cb = st.children[*st.scroll_to_item];
            float view_top = -off.y, view_bottom = -off.y + bounds.size.height;
            if (cb.top() - first_top < view_top)
                off.y = -(cb.top() - first_top);
            else if (cb.bottom() + pad_bottom + b.bottom > view_bottom)
                off.y = -(cb.bottom() + pad_bottom + b.bottom - bounds.size.height);
        }
        st.to_bottom = false;
        st.scroll_to_item.reset();
        st.scroll_to_top_of_item.reset();
        st.offset = clamp_offset(off, max);
        st.max_offset = max;
        st.bounds = bounds;
        // The wheel moves the offset between frames: a cached view around the box is drawn again then.
        window.depend_on([handle = *m_scroll] {
            auto const& s = handle.state();
            std::uint64_t h = std::bit_cast<std::uint32_t>(s.offset.x);
            h = h << 32 | std::bit_cast<std::uint32_t>(s.offset.y);
            if (s.to_bottom || s.scroll_to_item || s.scroll_to_top_of_item)
                h = ~h;
            return h;
        });
        window.push_content_mask(padding_box);
        window.push_element_offset(st.offset);
        for (auto& c : m_children)
            c.prepaint(window, cx);
        window.pop_element_offset();
        window.pop_content_mask();
    } else if (clips) {
        window.push_content_mask(padding_box);
        for (auto& c : m_children)
            c.prepaint(window, cx);
        window.pop_content_mask();
    } else {
        for (auto& c : m_children)
            c.prepaint(window, cx);
    }
    if (m_group)
        window.pop_group();
    window.pop_text_style();
}

void Div::paint(Bounds bounds, Window& window, App& cx)
{
    Decoration deco = m_deco;
    TextStyleRefinement text = m_text;
    apply_states(window, &deco, text);
    if (deco.opacity)
        window.push_opacity(*deco.opacity);
    if (!deco.shadows.empty())
        window.paint_shadows(bounds, deco.radii, deco.shadows);
    auto const& b = m_layout.border;
    bool has_border = b.top > 0 || b.right > 0 || b.bottom > 0 || b.left > 0;
    if ((deco.background && !deco.background->is_transparent()) || deco.gradient
        || (has_border && deco.border_color)) {
        window.paint_quad(Quad { bounds, deco.background.value_or(transparent()), b,
            deco.border_color.value_or(transparent()), deco.border_style, deco.radii, deco.gradient });
    }

    std::shared_ptr<std::vector<ClickFn>> clicks;
    if (!m_click.empty())
        clicks = std::make_shared<std::vector<ClickFn>>(std::move(m_click));
    if (clicks && m_click_action) {
        Point middle { bounds.left() + bounds.size.width / 2, bounds.top() + bounds.size.height / 2 };
        m_actions.push_back({ *m_click_action, [clicks, middle](Action const&, Window& w, App& c) {
                                 ClickEvent click { MouseDownEvent { MouseButton::Left, middle, {}, 1 },
                                     MouseUpEvent { MouseButton::Left, middle, {}, 1 } };
                                 for (auto const& fn : *clicks)
                                     fn(click, w, c);
                             } });
    }
    bool node
        = m_key_context || m_focus || !m_key_capture.empty() || !m_key_bubble.empty() || !m_actions.empty();
    if (node) {
        window.push_dispatch_node(m_key_context, m_focus, m_key);
        for (auto& fn : m_key_capture)
            window.on_key_down(
                [fn = std::move(fn)](KeyDownEvent const& e, DispatchPhase p, Window& w, App& c) {
                    if (p == DispatchPhase::Capture)
                        fn(e, w, c);
                });
        for (auto& fn : m_key_bubble)
            window.on_key_down(
                [fn = std::move(fn)](KeyDownEvent const& e, DispatchPhase p, Window& w, App& c) {
                    if (p == DispatchPhase::Bubble)
                        fn(e, w, c);
                });
        for (auto& [type, fn] : m_actions)
            window.add_action_listener(type, std::move(fn));
    }

    if (m_hitbox) {
        Hitbox hb = *m_hitbox;
        if (deco.cursor)
            window.set_cursor_style(*deco.cursor, hb);
        if (m_focus)
            window.track_focus_hitbox(*m_focus, hb, m_key);
        if (m_on_hover)
            window.on_hover_change(m_key, std::move(m_on_hover));
        if (m_tooltip)
            window.register_tooltip(hb, m_key, std::move(m_tooltip));
        if (m_on_drop)
            window.on_drop_files(hb, m_key, std::move(m_on_drop));
        for (auto& [button, fn] : m_mouse_down)
            window.on_mouse_event<MouseDownEvent>([hb, button, fn = std::move(fn)](MouseDownEvent const& e,
                                                      DispatchPhase p, Window& w, App& c) {
                if (p == DispatchPhase::Bubble && e.button == button && hb.is_hovered(w))
                    fn(e, w, c);
            });
        for (auto& [button, fn] : m_mouse_up)
            window.on_mouse_event<MouseUpEvent>(
                [hb, button, fn = std::move(fn)](MouseUpEvent const& e, DispatchPhase p, Window& w, App& c) {
                    if (p == DispatchPhase::Bubble && e.button == button && hb.is_hovered(w))
                        fn(e, w, c);
                });
        for (auto& [button, fn] : m_mouse_up_out)
            window.on_mouse_event<MouseUpEvent>(
                [hb, button, fn = std::move(fn)](MouseUpEvent const& e, DispatchPhase p, Window& w, App& c) {
                    if (p == DispatchPhase::Bubble && e.button == button && !hb.is_hovered(w))
                        fn(e, w, c);
                });
        for (auto& fn : m_mouse_down_out)
            window.on_mouse_event<MouseDownEvent>(
                [hb, fn = std::move(fn)](MouseDownEvent const& e, DispatchPhase p, Window& w, App& c) {
                    if (p == DispatchPhase::Capture && !hb.is_hovered(w))
                        fn(e, w, c);
                });
        for (auto& fn : m_mouse_move)
            window.on_mouse_event<MouseMoveEvent>(
                [hb, fn = std::move(fn)](MouseMoveEvent const& e, DispatchPhase p, Window& w, App& c) {
                    if (p == DispatchPhase::Bubble)
                        fn(e, hb.is_hovered(w), w, c);
                });
        if (clicks) {
            ElementId key = m_key;
            window.on_mouse_event<MouseDownEvent>(
                [hb, key](MouseDownEvent const& e, DispatchPhase p, Window& w, App&) {
                    if (p == DispatchPhase::Bubble && e.button == MouseButton::Left && hb.is_hovered(w))
                        w.set_pending_click(key, e);
                });
            window.on_mouse_event<MouseUpEvent>(
                [hb, key, fns = clicks](MouseUpEvent const& e, DispatchPhase p, Window& w, App& c) {
                    if (p != DispatchPhase::Bubble || e.button != MouseButton::Left || !hb.is_hovered(w))
                        return;
                    if (auto down = w.pending_click(key)) {
                        ClickEvent click { *down, e };
                        click.up.click_count = down->click_count;
                        for (auto const& fn : *fns)
                            fn(click, w, c);
                    }
                });
        }
        for (auto& fn : m_wheel)
            window.on_mouse_event<ScrollWheelEvent>(
                [hb, fn = std::move(fn)](ScrollWheelEvent const& e, DispatchPhase p, Window& w, App& c) {
                    if (p == DispatchPhase::Bubble && hb.is_hovered(w))
                        fn(e, w, c);
                });
        if (m_scroll) {
            // The innermost scroll box that can still move takes the wheel and stops it.
            ScrollHandle handle = *m_scroll;
            window.on_mouse_event<ScrollWheelEvent>(
                [hb, handle](ScrollWheelEvent const& e, DispatchPhase p, Window& w, App& c) {
                    if (p != DispatchPhase::Bubble || !hb.is_hovered(w))
                        return;
                    auto& st = handle.state();
                    Point d = e.pixel_delta(w.line_height());
                    Point next = clamp_offset(st.offset + d, st.max_offset);
                    if (next == st.offset)
                        return;
                    st.offset = next;
                    c.stop_propagation();
                    w.refresh();
                });
        }
    }

    auto const& bw = m_layout.border;
    Bounds padding_box { { bounds.left() + bw.left, bounds.top() + bw.top },
        { std::max(0.f, bounds.size.width - bw.left - bw.right),
            std::max(0.f, bounds.size.height - bw.top - bw.bottom) } };
    bool clips = m_layout.overflow_x != Overflow::Visible || m_layout.overflow_y != Overflow::Visible;
    window.push_text_style(text);
    if (clips)
        window.push_content_mask(padding_box);
    if (m_group)
        window.push_group(*m_group, m_key);
    for (auto& c : m_children)
        c.paint(window, cx);
    if (m_group)
        window.pop_group();
    if (clips)
        window.pop_content_mask();
    window.pop_text_style();
    if (node)
        window.pop_dispatch_node();
    if (deco.opacity)
        window.pop_opacity();
}

} // namespace ui
