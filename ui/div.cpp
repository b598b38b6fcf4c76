/*
 * Carries a box and its children through one frame in three calls that must come in order.
 * request_layout takes the box's key and gathers the children's layout ids, prepaint records the
 * box, inserts its hitbox and settles its scroll offset, and paint draws the style and registers
 * the listeners. States, listeners and scrolling live in extras that may be absent, so they are
 * tested before use. for_states finds the states that hold and apply lays each over the base
 * style, for text and decoration alike. Listeners are moved out of the extras as they are
 * registered, so a box is good for one paint.
 */
#include <ui/div.hpp>

#include <bit>

namespace ui {

namespace {

    float resolve_px(Length l, float rem)
    {
        // A length that gives no value without a second argument counts as 0, and a negative one
        // is raised to 0.
        return std::max(0.f, l.resolve(rem, std::nullopt).value_or(0));
    }

    // Offsets are zero or negative, as scrolling moves the content up and left. With a max height
    // of 300, -350 becomes -300 and 20 becomes 0. No part of max may be negative, or the bounds
    // given to std::clamp would be reversed.
    Point clamp_offset(Point o, Size max)
    {
        return { std::clamp(o.x, -max.width, 0.f), std::clamp(o.y, -max.height, 0.f) };
    }

} // namespace

// Made without "()": each member starts as its own constructor makes it, and a value-initialized one is
// cleared whole first, a kilobyte per box with an id.
void Div::make_extras()
{
    // With no current blocks the extras come from the heap. The deleter keeps the choice made
    // here, since other blocks, or none, may be current when the box is destroyed.
    auto* blocks = detail::current_blocks();
    if (!blocks) {
        m_extras = std::unique_ptr<Extras, ExtrasFree>(new Extras, ExtrasFree { nullptr });
        return;
    }
    void* p = detail::arena_allocate(blocks, sizeof(Extras), alignof(Extras));
    // No unique_ptr owns the memory until the constructor has returned, so a throw from it must
    // give the allocation back here.
    try {
        m_extras = std::unique_ptr<Extras, ExtrasFree>(new (p) Extras, ExtrasFree { blocks });
    } catch (...) {
        detail::arena_free(blocks);
        throw;
    }
}

void Div::ExtrasFree::operator()(Extras* x) const noexcept
{
    if (!blocks) {
        delete x;
        return;
    }
    // Memory filled by placement new must not go to delete: the destructor is run by hand, and
    // only then are the blocks told.
    x->~Extras();
    detail::arena_free(blocks);
}

// Lays one state's style over another: a field the state leaves unset keeps the value beneath. A
// null deco asks for the text colour alone.
void Div::apply(
    Decoration const& over, std::optional<Hsla> text_color, Decoration* deco, TextStyleRefinement& text)
{
    if (text_color)
        text.color = text_color;
    if (!deco)
        return;
    // A plain background also drops the gradient beneath it, which would otherwise remain in the
    // result. The state's own gradient is applied after this, so a state that sets both keeps
    // both.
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
    // An empty list means that the state sets no shadows, so a state cannot take away those of the
    // base style.
    if (!over.shadows.empty())
        deco->shadows = over.shadows;
}

// Calls over for each state that holds, from the weakest to the strongest: group hover, hover,
// active, drag over. As apply overwrites, the last one wins: with a red hover and a blue active
// background, a hovered and pressed box is blue.
template<typename Over> void Div::for_states(Window& window, Over const& over) const
{
    auto const* x = m_extras.get();
    if (!x)
        return;
    // The callers run this before the box pushes its own group, so that group is not yet there to
    // be found. A name with no key skips the style.
    if (x->group_hover)
        if (auto group = window.group_key(x->group_hover->group)) {
            // A hover change of the group redraws, as the element's own hover would.
            if (window.group_hovered(x->group_hover->group, *group))
                over(x->group_hover->style.deco, x->group_hover->style.text);
        }
    if (x->hover && window.is_hovered_key(m_key))
        over(*x->hover, x->hover_text);
    if (x->active && window.is_active_key(m_key))
        over(x->active->deco, x->active->text);
    if (x->drag_over && window.is_drag_over(m_key))
        over(*x->drag_over, std::nullopt);
}

void Div::apply_states(Window& window, Decoration* deco, TextStyleRefinement& text) const
{
    for_states(window, [&](Decoration const& d, std::optional<Hsla> t) { apply(d, t, deco, text); });
}

// Tells whether a style was pushed; the caller must pop exactly when this returns true.
bool Div::push_text_style(Window& window) const
{
    auto const* x = m_extras.get();
    // Asks only whether a state could set text, not whether it holds now. Drag over is left out
    // because for_states passes no text colour for it.
    bool sets_text = x
        && (x->hover_text || (x->active && x->active->text)
            || (x->group_hover && x->group_hover->style.text));
    if (!sets_text) {
        if (m_text.is_empty())
            return false;
        window.push_text_style(m_text);
        return true;
    }
    TextStyleRefinement text = m_text;
    // The null deco makes this pass merge text alone. If no state holds, the base text is pushed
    // as it is, and the true returned still matches one pop.
    apply_states(window, nullptr, text);
    window.push_text_style_now(text);
    return true;
}

bool Div::needs_hitbox() const
{
    if (m_occlude || m_deco.cursor || m_layout.overflow_x == Overflow::Scroll
        || m_layout.overflow_y == Overflow::Scroll)
        return true;
    auto const* x = m_extras.get();
    // paint_listeners stops early for a box without a hitbox, so a new kind of pointer listener
    // must be added here too, or it would work only on boxes that have a hitbox for another
    // reason. Key listeners need none.
    return x
        && (x->hover || x->on_hover || x->on_drop || x->active || x->group || x->tooltip || x->focus
            || !x->mouse_down.empty() || !x->mouse_up.empty() || !x->mouse_up_out.empty()
            || !x->mouse_down_out.empty() || !x->mouse_move.empty() || !x->click.empty()
            || !x->wheel.empty());
}

LayoutId Div::request_layout(Window& window, App& cx)
{
    // Taken while this box is the current element; the later phases use the stored key for states,
    // groups, hitbox and listeners.
    m_key = window.current_element_key();
    if (m_extras && (m_extras->id || !m_extras->role.empty()))
        m_extras->path = window.current_element_path();
    bool const styled = push_text_style(window);
    auto const* group = group_name();
    if (group)
        window.push_group(*group, m_key);
    // The children's ids on one stack the whole tree shares, each box's above its parent's: no vector
    // of its own per box. A child leaves the stack as it found it.
    thread_local std::vector<LayoutId> ids;
    // An index and not an iterator, as a child's pushes may reallocate the vector. If a parent has
    // pushed one id, the next child starts at 1, adds its own children's ids from there, cuts the
    // stack back to 1 and returns, and the parent then puts that child's id at 1.
    std::size_t const start = ids.size();
    for (auto& c : m_children) {
        LayoutId id = c.request_layout(window, cx);
        ids.push_back(id);
    }
    if (group)
        window.pop_group();
    if (styled)
        window.pop_text_style();
    // The span is made only after the last push, since growth would leave an earlier one dangling,
    // and it is used up before the stack is cut back.
    LayoutId id = window.request_layout(m_layout, std::span(ids).subspan(start));
    ids.resize(start);
    return id;
}

void Div::prepaint(Bounds bounds, Window& window, App& cx)
{
    if (auto* x = m_extras.get()) {
        if (x->id)
            window.record_element_bounds(m_key, bounds);
        // The path is moved out, so it is good for one prepaint after each request_layout.
        if (x->id || !x->role.empty())
            window.record_element(m_key, std::move(x->path), x->role, x->label, bounds, x->focus);
    }
    if (needs_hitbox())
        m_hitbox = window.insert_hitbox(bounds, m_occlude, m_key);
    if (m_extras && m_extras->hover)
        window.mark_hover_styled(m_key);
    if (m_extras && m_extras->active)
        window.mark_active_styled(m_key);
    auto const& b = m_layout.border;
    // The bounds less the border: 100 wide with borders of 2 and 3 leaves 95. Borders wider than
    // the box leave 0, not a negative size.
    Bounds padding_box { { bounds.left() + b.left, bounds.top() + b.top },
        { std::max(0.f, bounds.size.width - b.left - b.right),
            std::max(0.f, bounds.size.height - b.top - b.bottom) } };
    bool clips = m_layout.overflow_x != Overflow::Visible || m_layout.overflow_y != Overflow::Visible;
    bool scrolls = m_layout.overflow_x == Overflow::Scroll || m_layout.overflow_y == Overflow::Scroll;
    bool const styled = push_text_style(window);
    auto const* group = group_name();
    if (group)
        window.push_group(*group, m_key);
    // A scrolling box also counts as clipping, so it is tested first; prepaint_scroll pushes the
    // mask itself.
    if (scrolls)
        prepaint_scroll(bounds, padding_box, window, cx);
    else if (clips) {
        window.push_content_mask(padding_box);
        for (auto& c : m_children)
            c.prepaint(window, cx);
        window.pop_content_mask();
    } else {
        for (auto& c : m_children)
            c.prepaint(window, cx);
    }
    if (group)
        window.pop_group();
    if (styled)
        window.pop_text_style();
}

void Div::prepaint_scroll(Bounds bounds, Bounds padding_box, Window& window, App& cx)
{
    auto& x = extras();
    auto const& b = m_layout.border;
    // The handle is the caller's or the one the window holds under the box's key. It is stored in
    // the extras because add_wheel_listeners takes it from there during paint.
    x.scroll = x.scroll_handle ? *x.scroll_handle : window.element_state<ScrollHandle>(m_key);
    auto& st = x.scroll->state();
    float rem = window.rem_size();
    float pad_top = resolve_px(m_layout.padding.top, rem),
          pad_bottom = resolve_px(m_layout.padding.bottom, rem);
    float pad_right = resolve_px(m_layout.padding.right, rem);
    float content_right = 0, content_bottom = 0;
    st.children.clear();
    for (auto const& c : m_children) {
        // Relative to the box's outer corner, border included, and read before this box's own
        // offset is pushed.
        Bounds cb = window.layout_bounds(c.layout_id()).offset(Point { -bounds.left(), -bounds.top() });
        st.children.push_back(cb);
        content_right = std::max(content_right, cb.right());
        content_bottom = std::max(content_bottom, cb.bottom());
    }
    // How far the content can move on each axis. In a box 200 high, a last child ending at 480
    // with a bottom padding of 10 and border of 2 gives 292. An axis that does not scroll gets 0,
    // which also holds its offset at 0.
    Size max { m_layout.overflow_x == Overflow::Scroll
            ? std::max(0.f, content_right + pad_right + b.right - bounds.size.width)
            : 0,
        m_layout.overflow_y == Overflow::Scroll
            ? std::max(0.f, content_bottom + pad_bottom + b.bottom - bounds.size.height)
            : 0 };
    Point off = st.offset;
    float first_top = b.top + pad_top;
    // Requests are taken in this order and a later one overrides an earlier one. An index past the
    // last child moves nothing, yet is cleared below with the rest.
    if (st.to_bottom)
        off.y = -max.height;
    // Puts the item where the first child starts at rest: with border and padding of 12, an item
    // at 312 gives -300.
    if (st.scroll_to_top_of_item && *st.scroll_to_top_of_item < st.children.size())
        off.y = -(st.children[*st.scroll_to_top_of_item].top() - first_top);
    // Moves only as far as needed to show the item, and not at all if it is in view. In a box 200
    // high at offset 0, with a bottom padding of 10 and no border, an item from 250 to 280 gives
    // -90. The top is tested first, so it wins when both ends are out of view.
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
    // Clamped after the requests, which may overshoot, and even without one: if the content
    // shrinks so that max goes from 300 to 100, a kept offset of -300 becomes -100.
    st.offset = clamp_offset(off, max);
    st.max_offset = max;
    st.bounds = bounds;
    // The wheel moves the offset between frames: a cached view around the box is drawn again then.
    window.depend_on([handle = *x.scroll] {
        auto const& s = handle.state();
        // The exact bits of both offsets side by side, x in the upper half and y in the lower, so
        // that any change of either changes the value.
        std::uint64_t h = std::bit_cast<std::uint32_t>(s.offset.x);
        h = h << 32 | std::bit_cast<std::uint32_t>(s.offset.y);
        // A waiting request has not moved the offset yet; inverting the bits makes the value
        // differ from the one for the same offset with no request.
        if (s.to_bottom || s.scroll_to_item || s.scroll_to_top_of_item)
            h = ~h;
        return h;
    });
    window.push_content_mask(padding_box);
    // Moves the children only, inside a mask that stays at the padding box. paint_styled pushes
    // the mask again but no offset, so the scrolled positions have to be settled here.
    window.push_element_offset(st.offset);
    for (auto& c : m_children)
        c.prepaint(window, cx);
    window.pop_element_offset();
    window.pop_content_mask();
}

void Div::paint(Bounds bounds, Window& window, App& cx)
{
    auto const* x = m_extras.get();
    if (!x || !(x->hover || x->active || x->drag_over || x->group_hover)) {
        paint_styled(m_deco, m_text, bounds, window, cx);
        return;
    }
    // Only an element in a state that holds paints a copy of its style with the state over it; the rest
    // paint theirs uncopied.
    std::optional<std::pair<Decoration, TextStyleRefinement>> states;
    for_states(window, [&](Decoration const& d, std::optional<Hsla> t) {
        // The first state that holds makes the copy, and later ones are laid over that same copy.
        if (!states)
            states.emplace(m_deco, m_text);
        apply(d, t, &states->first, states->second);
    });
    if (states)
        paint_styled(states->first, states->second, bounds, window, cx);
    else
        paint_styled(m_deco, m_text, bounds, window, cx);
}

void Div::paint_styled(
    Decoration const& deco, TextStyleRefinement const& text, Bounds bounds, Window& window, App& cx)
{
    // Pushed first and popped last, so that it covers the shadows, the box and the children
    // together.
    if (deco.opacity)
        window.push_opacity(*deco.opacity);
    if (!deco.shadows.empty())
        window.paint_shadows(bounds, deco.radii, deco.shadows);
    auto const& b = m_layout.border;
    bool has_border = b.top > 0 || b.right > 0 || b.bottom > 0 || b.left > 0;
    // A border needs both a width and a colour to count; a box with nothing to show paints no
    // quad.
    if ((deco.background && !deco.background->is_transparent()) || deco.gradient
        || (has_border && deco.border_color)) {
        window.paint_quad(Quad { bounds, deco.background.value_or(transparent()), b,
            deco.border_color.value_or(transparent()), deco.border_style, deco.radii, deco.gradient });
    }

    // apply never copies a cursor, so this is the box's own cursor whatever state it is in.
    if (m_hitbox && deco.cursor)
        window.set_cursor_style(*deco.cursor, *m_hitbox);
    // A node pushed here stays open while the children paint, so that theirs fall inside it, and
    // is popped after them.
    bool node = m_extras && paint_listeners(bounds, window);

    auto const& bw = m_layout.border;
    Bounds padding_box { { bounds.left() + bw.left, bounds.top() + bw.top },
        { std::max(0.f, bounds.size.width - bw.left - bw.right),
            std::max(0.f, bounds.size.height - bw.top - bw.bottom) } };
    bool clips = m_layout.overflow_x != Overflow::Visible || m_layout.overflow_y != Overflow::Visible;
    bool const styled = !text.is_empty();
    if (styled)
        window.push_text_style(text);
    if (clips)
        window.push_content_mask(padding_box);
    auto const* group = group_name();
    if (group)
        window.push_group(*group, m_key);
    for (auto& c : m_children)
        c.paint(window, cx);
    if (group)
        window.pop_group();
    if (clips)
        window.pop_content_mask();
    if (styled)
        window.pop_text_style();
    if (node)
        window.pop_dispatch_node();
    if (deco.opacity)
        window.pop_opacity();
}

namespace {

    using Clicks = std::shared_ptr<std::vector<Div::ClickFn>>;

    // A click action runs the box's click listeners as a click at its middle.
    template<typename Extras>
    [[gnu::always_inline]] inline void add_click_action(Extras& x, Clicks const& clicks, Bounds bounds)
    {
        // A box at 10, 20 that is 100 wide and 40 high gives 60, 40. The point is fixed at this
        // paint and copied into the action.
        Point middle { bounds.left() + bounds.size.width / 2, bounds.top() + bounds.size.height / 2 };
        x.actions.push_back({ *x.click_action, [clicks, middle](Action const&, Window& w, App& c) {
                                 ClickEvent click { MouseDownEvent { MouseButton::Left, middle, {}, 1 },
                                     MouseUpEvent { MouseButton::Left, middle, {}, 1 } };
                                 for (auto const& fn : *clicks)
                                     fn(click, w, c);
                             } });
    }

    // The box's key listeners and actions, on a dispatch node of its own.
    template<typename Extras>
    [[gnu::always_inline]] inline void add_key_listeners(Extras& x, ElementId key, Window& window)
    {
        // The node is pushed before anything is added to it and is left open; paint_styled pops
        // it.
        window.push_dispatch_node(x.key_context, x.focus, key);
        for (auto& fn : x.key_capture)
            window.on_key_down(
                [fn = std::move(fn)](KeyDownEvent const& e, DispatchPhase p, Window& w, App& c) {
                    // The window calls a key listener with the phase, so each wrapper lets through
                    // only its own; without this test a listener could run twice for one key.
                    if (p == DispatchPhase::Capture)
                        fn(e, w, c);
                });
        for (auto& fn : x.key_bubble)
            window.on_key_down(
                [fn = std::move(fn)](KeyDownEvent const& e, DispatchPhase p, Window& w, App& c) {
                    if (p == DispatchPhase::Bubble)
                        fn(e, w, c);
                });
        for (auto& [type, fn] : x.actions)
            window.add_action_listener(type, std::move(fn));
    }

    // Presses, releases and moves, over the box's hitbox or outside it.
    template<typename Extras>
    [[gnu::always_inline]] inline void add_button_listeners(Extras& x, Hitbox hb, Window& window)
    {
        for (auto& [button, fn] : x.mouse_down)
            window.on_mouse_event<MouseDownEvent>([hb, button, fn = std::move(fn)](MouseDownEvent const& e,
                                                      DispatchPhase p, Window& w, App& c) {
                if (p == DispatchPhase::Bubble && e.button == button && hb.is_hovered(w))
                    fn(e, w, c);
            });
        for (auto& [button, fn] : x.mouse_up)
            window.on_mouse_event<MouseUpEvent>(
                [hb, button, fn = std::move(fn)](MouseUpEvent const& e, DispatchPhase p, Window& w, App& c) {
                    if (p == DispatchPhase::Bubble && e.button == button && hb.is_hovered(w))
                        fn(e, w, c);
                });
        for (auto& [button, fn] : x.mouse_up_out)
            window.on_mouse_event<MouseUpEvent>(
                [hb, button, fn = std::move(fn)](MouseUpEvent const& e, DispatchPhase p, Window& w, App& c) {
                    if (p == DispatchPhase::Bubble && e.button == button && !hb.is_hovered(w))
                        fn(e, w, c);
                });
        for (auto& fn : x.mouse_down_out)
            window.on_mouse_event<MouseDownEvent>(
                [hb, fn = std::move(fn)](MouseDownEvent const& e, DispatchPhase p, Window& w, App& c) {
                    // Presses outside are taken on the way in, so a listener that stops the event
                    // while it bubbles cannot hide it from, say, a menu waiting to close.
                    if (p == DispatchPhase::Capture && !hb.is_hovered(w))
                        fn(e, w, c);
                });
        for (auto& fn : x.mouse_move)
            window.on_mouse_event<MouseMoveEvent>(
                [hb, fn = std::move(fn)](MouseMoveEvent const& e, DispatchPhase p, Window& w, App& c) {
                    // Called for moves anywhere in the window; the listener learns from its second
                    // argument whether the pointer is over the box.
                    if (p == DispatchPhase::Bubble)
                        fn(e, hb.is_hovered(w), w, c);
                });
    }

    // A click is a left press and release over the box, the press kept by the box's key between them.
    [[gnu::always_inline]] inline void add_click_listeners(
        Clicks const& clicks, Hitbox hb, ElementId key, Window& window)
    {
        window.on_mouse_event<MouseDownEvent>(
            [hb, key](MouseDownEvent const& e, DispatchPhase p, Window& w, App&) {
                // The press is kept in the window and not in this closure, because the release may
                // reach listeners registered by a later paint.
                if (p == DispatchPhase::Bubble && e.button == MouseButton::Left && hb.is_hovered(w))
                    w.set_pending_click(key, e);
            });
        window.on_mouse_event<MouseUpEvent>(
            [hb, key, fns = clicks](MouseUpEvent const& e, DispatchPhase p, Window& w, App& c) {
                if (p != DispatchPhase::Bubble || e.button != MouseButton::Left || !hb.is_hovered(w))
                    return;
                if (auto down = w.pending_click(key)) {
                    ClickEvent click { *down, e };
                    // The press decides the count: if it was the second of a double click, the
                    // release reports 2 as well, whatever it carried.
                    click.up.click_count = down->click_count;
                    for (auto const& fn : *fns)
                        fn(click, w, c);
                }
            });
    }

    template<typename Extras>
    [[gnu::always_inline]] inline void add_wheel_listeners(Extras& x, Hitbox hb, Window& window)
    {
        for (auto& fn : x.wheel)
            window.on_mouse_event<ScrollWheelEvent>(
                [hb, fn = std::move(fn)](ScrollWheelEvent const& e, DispatchPhase p, Window& w, App& c) {
                    if (p == DispatchPhase::Bubble && hb.is_hovered(w))
                        fn(e, w, c);
                });
        // Set by prepaint_scroll, so it is absent on a box that does not scroll.
        if (!x.scroll)
            return;
        // The innermost scroll box that can still move takes the wheel and stops it.
        ScrollHandle handle = *x.scroll;
        window.on_mouse_event<ScrollWheelEvent>(
            [hb, handle](ScrollWheelEvent const& e, DispatchPhase p, Window& w, App& c) {
                if (p != DispatchPhase::Bubble || !hb.is_hovered(w))
                    return;
                auto& st = handle.state();
                Point d = e.pixel_delta(w.line_height());
                // Uses the limit from the last prepaint. At -290 with a max of 300, a delta of -30
                // stops at -300; the next one changes nothing and returns without stopping the
                // event, leaving it to an outer box.
                Point next = clamp_offset(st.offset + d, st.max_offset);
                if (next == st.offset)
                    return;
                st.offset = next;
                c.stop_propagation();
                // The new offset only shows once prepaint_scroll runs again, hence the redraw.
                w.refresh();
            });
    }

} // namespace

// Returns whether a dispatch node was left open for the caller to pop. The extras must exist.
bool Div::paint_listeners(Bounds bounds, Window& window)
{
    auto& x = *m_extras;
    Clicks clicks;
    // Shared because the click action and the release listener both run these functions, and each
    // closure may outlive the box.
    if (!x.click.empty())
        clicks = std::make_shared<std::vector<ClickFn>>(std::move(x.click));
    // Must come before the test for a node and before add_key_listeners, as it appends to the
    // actions that both of them read.
    if (clicks && x.click_action)
        add_click_action(x, clicks, bounds);
    bool node
        = x.key_context || x.focus || !x.key_capture.empty() || !x.key_bubble.empty() || !x.actions.empty();
    if (node)
        add_key_listeners(x, m_key, window);
    if (!m_hitbox)
        return node;
    Hitbox hb = *m_hitbox;
    if (x.focus)
        window.track_focus_hitbox(*x.focus, hb, m_key);
    if (x.on_hover)
        window.on_hover_change(m_key, std::move(x.on_hover));
    if (x.tooltip)
        window.register_tooltip(hb, m_key, std::move(x.tooltip));
    if (x.on_drop)
        window.on_drop_files(hb, m_key, std::move(x.on_drop));
    add_button_listeners(x, hb, window);
    if (clicks)
        add_click_listeners(clicks, hb, m_key, window);
    add_wheel_listeners(x, hb, window);
    return node;
}

} // namespace ui
