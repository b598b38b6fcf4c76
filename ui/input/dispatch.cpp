// Input dispatch against the last frame: pointer events through capture and bubble listeners, hover,
// active styles, file drags, and the key pipeline (interceptors, key listeners, bindings, the input handler).

#include <ui/window.hpp>

#include <ui/input/keymap.hpp>

#include <algorithm>

namespace ui {

namespace {

    // Counts the handlers running so a frame cannot start under them: the registries they run from swap.
    struct DispatchScope {
        // A reference to the window's own counter, so nested scopes add up: a hover listener scope
        // inside another dispatch takes it from 1 to 2 and back to 1.
        int& depth;
        explicit DispatchScope(int& d)
            : depth(d)
        {
            ++depth;
        }
        // Runs on the early returns of the dispatch functions too, so a stopped event still gives
        // its count back.
        ~DispatchScope() { --depth; }
    };

} // namespace

bool Hitbox::is_hovered(Window const& window) const
{
    return window.is_hitbox_hovered(id);
}

bool Window::is_hitbox_hovered(std::size_t id) const
{
    // Answers from the set the last update_hover left, not from the geometry, so the pointer state
    // has to be updated before listeners ask.
    return m_pointer.hovered.contains(id);
}

void Window::set_pending_click(ElementId key, MouseDownEvent const& down)
{
    // One press is kept per key; a second press before the release replaces the first.
    m_pointer.pending_clicks[key] = down;
}

std::optional<MouseDownEvent> Window::pending_click(ElementId key) const
{
    auto it = m_pointer.pending_clicks.find(key);
    if (it == m_pointer.pending_clicks.end())
        return std::nullopt;
    // Returns a copy, which stays usable after the mouse-up handling clears the map.
    return it->second;
}

// Collects the hitboxes under p from the last one registered back to the first, and ends at the
// first hit that occludes. With boxes 0, 1 and 2 all under p and 1 occluding, the result is 2 and
// 1: the occluder counts as hovered, what lies beneath it does not.
void Window::hovered_at(Point p, std::unordered_set<std::size_t>& hovered) const
{
    auto const& boxes = m_cur.hitboxes;
    hovered.clear();
    for (std::size_t i = boxes.size(); i-- > 0;) {
        auto const& h = boxes[i];
        // The mask is cut out of the bounds first, so a part of a box that is clipped away cannot
        // be hovered.
        if (h.hitbox.bounds.intersect(h.mask).contains(p)) {
            hovered.insert(h.hitbox.id);
            if (h.occlude)
                break;
        }
    }
}

detail::DropTarget const* Window::drop_target_at(Point p) const
{
    // A set of its own, because m_pointer.hovered follows pointer events and none arrive during a
    // file drag. The pointer returned refers into m_cur and is good only while that frame's list
    // stands.
    std::unordered_set<std::size_t> hovered;
    hovered_at(p, hovered);
    for (auto it = m_cur.drop_targets.rbegin(); it != m_cur.drop_targets.rend(); ++it)
        if (hovered.contains(it->hitbox))
            return &*it;
    return nullptr;
}

void Window::update_drag_over()
{
    // Key 0 stands for no target. It results both when no drag is on and when the drag is over
    // nothing that takes drops.
    ElementId key = 0;
    if (m_pointer.drag_point)
        if (auto const* t = drop_target_at(*m_pointer.drag_point))
            key = t->key;
    if (key != m_pointer.drag_over) {
        m_pointer.drag_over = key;
        refresh();
    }
}

// Recomputes the hovered hitboxes, then the cursor, then the hovered element keys, and tells
// listeners only about the keys that changed. Callers set position and inside first, since both
// are read here.
void Window::update_hover(App& cx)
{
    auto const& boxes = m_cur.hitboxes;
    auto& hovered = m_pointer.hovered;
    if (m_pointer.inside)
        hovered_at(m_pointer.position, hovered);
    else
        hovered.clear();
    CursorStyle cursor = CursorStyle::Arrow;
    // Searched from the end, so where hovered hitboxes overlap the cursor registered last wins;
    // Arrow remains when none matches.
    for (auto it = m_cur.cursors.rbegin(); it != m_cur.cursors.rend(); ++it)
        if (is_hitbox_hovered(it->first)) {
            cursor = it->second;
            break;
        }
    if (cursor != m_cursor) {
        m_cursor = cursor;
        m_platform->set_cursor(cursor);
    }
    // Several hitboxes can carry one key, and the set folds them together: moving between two
    // boxes of the same element is no change. Boxes with key 0 take no part.
    std::unordered_set<ElementId> keys;
    for (auto const& b : boxes)
        if (b.key != 0 && hovered.contains(b.hitbox.id))
            keys.insert(b.key);
    if (keys == m_pointer.hovered_keys)
        return;
    // Entered keys are listed before left ones, so a move from A to B calls B with true and then A
    // with false.
    std::vector<std::pair<ElementId, bool>> changed;
    for (auto k : keys)
        if (!m_pointer.hovered_keys.contains(k))
            changed.push_back({ k, true });
    for (auto k : m_pointer.hovered_keys)
        if (!keys.contains(k))
            changed.push_back({ k, false });
    // Stored before any listener runs, so a listener that looks at the hover state sees the new
    // one. The changes were copied out above because the old set is lost here.
    m_pointer.hovered_keys = std::move(keys);
    DispatchScope scope(m_dispatch_depth);
    for (auto const& [k, on] : changed) {
        if (m_cur.hover_styled.contains(k))
            refresh();
        if (auto it = m_cur.hover_listeners.find(k); it != m_cur.hover_listeners.end())
            it->second(on, *this, cx);
    }
}

// A press makes the hovered active-styled elements active until the left button is let go (or a
// move shows it is no longer held).
void Window::update_active(bool left_held)
{
    auto& active = m_pointer.active_keys;
    if (!left_held) {
        if (!active.empty()) {
            active.clear();
            refresh();
        }
        return;
    }
    // Rebuilt from hovered_keys, so update_hover has to run first; otherwise the press would
    // activate what was under the previous position.
    active.clear();
    for (auto k : m_cur.active_styled)
        if (m_pointer.hovered_keys.contains(k))
            active.insert(k);
    if (!active.empty())
        refresh();
}

// Runs the listeners of one event type in two passes: capture in registration order, then bubble
// in reverse. For listeners L1 and L2 the calls are L1, L2, L2, L1. Stopping in capture skips both
// the focus change and the bubble pass. The event pointer is untyped, so type must name what it
// really points to.
void Window::dispatch_mouse(App& cx, void const* event, std::type_index type)
{
    // The listeners run from the last frame's registry in place: no frame starts while they run.
    DispatchScope scope(m_dispatch_depth);
    auto const& listeners = m_cur.mouse_listeners;
    cx.set_propagating(true);
    for (auto const& l : listeners) {
        if (l.type != type)
            continue;
        l.fn(event, DispatchPhase::Capture, *this, cx);
        if (!cx.propagating())
            return;
    }
    if (type == typeid(MouseDownEvent)
        && static_cast<MouseDownEvent const*>(event)->button == MouseButton::Left) {
        // The innermost hovered element tracking a focus handle takes focus; the press goes on.
        for (auto it = m_cur.focus_targets.rbegin(); it != m_cur.focus_targets.rend(); ++it) {
            if (!is_hitbox_hovered(it->hitbox))
                continue;
            // The search ends at this hitbox even if lock() yields nothing, so an outer target
            // does not get the focus in its place.
            if (auto s = it->focus.lock())
                focus(FocusHandle(std::move(s)));
            break;
        }
    }
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
        if (it->type != type)
            continue;
        it->fn(event, DispatchPhase::Bubble, *this, cx);
        if (!cx.propagating())
            return;
    }
}

// The pointer state is written before the hover update that reads it, and listeners come last, so
// they see the hover, active and tooltip state of this move.
void Window::dispatch_move(App& cx, MouseMoveEvent const& e)
{
    m_pointer.position = e.position;
    m_pointer.inside = true;
    m_pointer.modifiers = e.modifiers;
    update_hover(cx);
    if (!e.pressed.contains(MouseButton::Left))
        update_active(false);
    m_tooltips.update(*this, cx, true);
    dispatch_mouse(cx, &e, typeid(MouseMoveEvent));
}

void Window::dispatch_text(App& cx, TextInputEvent const& e)
{
    if (auto* h = input_handler())
        h->replace_text_in_range(std::nullopt, e.text);
    else if (!e.text.empty()) {
        // No text field has the focus: the focused element's key listeners (a terminal)
        // take the text as a keystroke that only types it.
        Keystroke typed;
        typed.key_char = e.text;
        // The keystroke's key stays empty. A parsed binding has a nonempty key, so no binding can
        // match this one, while interceptors and key listeners still see it. Calling dispatch_key
        // directly leaves the effect flush to the dispatch call already running.
        dispatch_key(cx, KeyDownEvent { std::move(typed), false });
    }
}

void Window::dispatch_composition(CompositionEvent const& e)
{
    if (auto* h = input_handler()) {
        if (e.text.empty()) {
            h->replace_and_mark_text_in_range(std::nullopt, "", std::nullopt);
            h->unmark_text();
        } else {
            std::optional<Utf16Range> sel;
            // The offsets pass over unchanged, as both sides count UTF-16 units of the same text.
            if (e.selection)
                sel = Utf16Range { e.selection->first, e.selection->second };
            h->replace_and_mark_text_in_range(std::nullopt, e.text, sel);
        }
    }
}

void Window::dispatch_drop(App& cx, FileDropEvent const& e)
{
    // Ends the drag first: without a drag point update_drag_over sets the key to 0, so drag_over
    // is already cleared when the target's handler runs.
    m_pointer.drag_point.reset();
    update_drag_over();
    // Looked up from the drop's own position, not the last drag point. A drop over no target only
    // ends the drag.
    if (auto const* t = drop_target_at(e.position)) {
        DispatchScope scope(m_dispatch_depth);
        t->fn(e.paths, *this, cx);
    }
}

void Window::dispatch(App& cx, PlatformEvent const& event)
{
    std::visit(
        [&](auto const& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, MouseMoveEvent>) {
                dispatch_move(cx, e);
            } else if constexpr (std::is_same_v<E, MouseDownEvent> || std::is_same_v<E, MouseUpEvent>) {
                m_pointer.position = e.position;
                m_pointer.inside = true;
                m_pointer.modifiers = e.modifiers;
                // Comes before update_active, which picks the active elements out of the hovered
                // keys.
                update_hover(cx);
                if (e.button == MouseButton::Left)
                    update_active(std::is_same_v<E, MouseDownEvent>);
                if constexpr (std::is_same_v<E, MouseDownEvent>)
                    m_tooltips.pressed(*this);
                dispatch_mouse(cx, &e, typeid(E));
                // Cleared only after the listeners have run, so a mouse-up listener can still read
                // its press through pending_click. The release of any button drops the presses of
                // them all.
                if constexpr (std::is_same_v<E, MouseUpEvent>)
                    m_pointer.pending_clicks.clear();
            } else if constexpr (std::is_same_v<E, ScrollWheelEvent>) {
                m_pointer.position = e.position;
                m_pointer.inside = true;
                update_hover(cx);
                dispatch_mouse(cx, &e, typeid(E));
            } else if constexpr (std::is_same_v<E, MouseExitEvent>) {
                m_pointer.inside = false;
                update_hover(cx);
                m_tooltips.update(*this, cx, false);
            } else if constexpr (std::is_same_v<E, KeyDownEvent>) {
                dispatch_key(cx, e);
            } else if constexpr (std::is_same_v<E, TextInputEvent>) {
                dispatch_text(cx, e);
            } else if constexpr (std::is_same_v<E, CompositionEvent>) {
                dispatch_composition(e);
            } else if constexpr (std::is_same_v<E, AppearanceEvent>) {
                refresh();
                // A copy, so an observer that adds or removes observers does not upset the loop.
                auto observers = *m_appearance_observers;
                for (auto const& [id, fn] : observers)
                    fn(e.appearance, *this, cx);
            } else if constexpr (std::is_same_v<E, ResizeEvent>) {
                refresh();
            } else if constexpr (std::is_same_v<E, CloseEvent>) {
                cx.quit();
            } else if constexpr (std::is_same_v<E, FileDragEvent>) {
                if (e.phase == FileDragEvent::Phase::Leave)
                    m_pointer.drag_point.reset();
                else
                    m_pointer.drag_point = e.position;
                update_drag_over();
            } else if constexpr (std::is_same_v<E, FileDropEvent>) {
                dispatch_drop(cx, e);
            }
        },
        event);
    // Runs once the whole event has been handled, so effects queued by its listeners are not
    // flushed between them by this function.
    cx.flush_effects_if_idle();
}

// Offers the action to the path's nodes from the focused end to the root. True means a listener
// consumed it; false means none matched or each one that did asked to propagate, and the caller
// then tries its next binding.
bool Window::dispatch_action(App& cx, Action const& action, std::vector<std::size_t> const& path)
{
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        for (auto const& [type, fn] : m_cur.nodes[*it].actions) {
            if (type != action.type())
                continue;
            // An action listener consumes the keystroke unless it asks to propagate.
            cx.set_propagating(false);
            fn(action, *this, cx);
            if (!cx.propagating())
                return true;
        }
    }
    return false;
}

// Each stage can end the key: interceptors, capture listeners from root to focus, bindings, bubble
// listeners from focus to root, and last the input handler, which types the text.
void Window::dispatch_key(App& cx, KeyDownEvent const& ev)
{
    DispatchScope scope(m_dispatch_depth);
    m_pointer.modifiers = ev.keystroke.modifiers;
    cx.set_propagating(true);
    for (auto const& fn : cx.interceptors()) {
        fn(ev, *this, cx);
        if (!cx.propagating())
            return;
    }
    auto const& nodes = m_cur.nodes;
    // Read after the interceptors and kept as a copy, so the later stages walk the same nodes even
    // if a listener moves the focus.
    auto path = focus_path();
    for (auto n : path)
        for (auto const& l : nodes[n].key_listeners) {
            l(ev, DispatchPhase::Capture, *this, cx);
            if (!cx.propagating())
                return;
        }
    auto contexts = context_path();
    for (auto const* b : cx.keymap().candidates(ev.keystroke, contexts)) {
        // NoAction ends the search through the bindings, not the key. If it is bound to ctrl-k in
        // a deep context, a ctrl-k bound without a context comes later in the list and is not
        // reached, but the bubble listeners still get the key.
        if (b->action->type() == typeid(NoAction))
            break;
        if (dispatch_action(cx, *b->action, path))
            return;
    }
    cx.set_propagating(true);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        for (auto const& l : nodes[*it].key_listeners) {
            l(ev, DispatchPhase::Bubble, *this, cx);
            if (!cx.propagating())
                return;
        }
    // Reached only when no action consumed the key and no listener stopped it, so a letter bound
    // to an action that ran is not typed as well.
    if (ev.keystroke.key_char)
        if (auto* h = input_handler())
            h->replace_text_in_range(std::nullopt, *ev.keystroke.key_char);
}

void Window::dispatch_keystroke(App& cx, Keystroke const& ks)
{
    // Uses dispatch instead of dispatch_key so the effects are flushed afterwards, as for a key
    // from the platform.
    dispatch(cx, KeyDownEvent { ks, false });
}

} // namespace ui
