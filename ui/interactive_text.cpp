/*
 * Wraps a text element and turns pointer positions over it into indices of its ranges, for clicks,
 * hover and the cursor. The key taken in request_layout is used by prepaint for the hitbox and by
 * paint for the state, so the three run in that order. Paint moves the ranges and callbacks into
 * the mouse listeners it registers, so an element is painted once. What must outlast the frame,
 * the press and the hovered range, lives in the shared State.
 */
#include <ui/interactive_text.hpp>

namespace ui {

// Kept under the element's id between frames, shared with the listeners of the last frame.
struct InteractiveText::State {
    std::optional<MouseDownEvent> press;
    std::optional<std::size_t> pressed_range; // the range under the press, if it fell in one
    std::optional<std::size_t> hovered_range;
};

namespace {

    std::optional<std::size_t> range_at(
        std::vector<TextRange> const& ranges, TextLayout const& layout, Point p)
    {
        auto i = layout.index_for_position(p);
        if (!i)
            return std::nullopt;
        // The first match wins where ranges overlap: with [0,5) and [3,8), index 4 gives 0.
        for (std::size_t r = 0; r < ranges.size(); ++r)
            if (ranges[r].contains(*i))
                return r;
        return std::nullopt;
    }

} // namespace

InteractiveText::InteractiveText(std::string id, TextElement text, std::vector<TextRange> ranges)
    : m_id(std::move(id))
    , m_ranges(std::move(ranges))
{
    // The handle is shared before the text is moved into m_text, after which its type is erased.
    text.layout_handle(m_layout);
    m_text = AnyElement(std::move(text));
}

LayoutId InteractiveText::request_layout(Window& window, App& cx)
{
    m_key = window.current_element_key();
    return m_text.request_layout(window, cx);
}

void InteractiveText::prepaint(Bounds bounds, Window& window, App& cx)
{
    m_text.prepaint(window, cx);
    m_hitbox = window.insert_hitbox(bounds, false, m_key);
}

void InteractiveText::paint(Bounds, Window& window, App& cx)
{
    m_text.paint(window, cx);
    auto state = window.element_state<std::shared_ptr<State>>(m_key);
    if (!state)
        state = std::make_shared<State>();
    // Stored back so that the next frame's listeners find a press begun in this one.
    window.element_state<std::shared_ptr<State>>(m_key) = state;
    // The cursor follows the range under the pointer: a cached view around it is drawn again when it moves.
    window.depend_on([state] { return state->hovered_range ? std::uint64_t(*state->hovered_range) + 1 : 0; });
    Hitbox hb = *m_hitbox;
    auto layout = m_layout;
    auto ranges = std::make_shared<std::vector<TextRange>>(std::move(m_ranges));

    // Tested before m_on_click is moved into the release listener below, which leaves it
    // unspecified.
    if (m_on_click && window.is_hovered_key(m_key) && range_at(*ranges, *layout, window.mouse_position()))
        window.set_cursor_style(CursorStyle::PointingHand, hb);

    window.on_mouse_event<MouseDownEvent>(
        [hb, state, layout, ranges](MouseDownEvent const& e, DispatchPhase p, Window& w, App&) {
            if (p != DispatchPhase::Bubble || e.button != MouseButton::Left || !hb.is_hovered(w))
                return;
            state->press = e;
            state->pressed_range = range_at(*ranges, *layout, e.position);
        });
    window.on_mouse_event<MouseUpEvent>([hb, state, layout, ranges, fn = std::move(m_on_click)](
                                            MouseUpEvent const& e, DispatchPhase p, Window& w, App& cx) {
        if (p != DispatchPhase::Bubble || e.button != MouseButton::Left || !state->press)
            return;
        // Cleared on a left release even outside the hitbox, so an old press can't pair with a
        // later release.
        auto press = *std::exchange(state->press, std::nullopt);
        auto down = std::exchange(state->pressed_range, std::nullopt);
        if (!fn || !down || !hb.is_hovered(w))
            return;
        // A press in range 1 released in range 2, or on text between ranges, calls nothing.
        if (auto up = range_at(*ranges, *layout, e.position); up && *up == *down)
            fn(*up, ClickEvent { press, e }, w, cx);
    });
    window.on_mouse_event<MouseMoveEvent>([hb, state, layout, ranges, fn = std::move(m_on_hover)](
                                              MouseMoveEvent const& e, DispatchPhase p, Window& w, App& cx) {
        if (p != DispatchPhase::Bubble)
            return;
        // Leaving the hitbox counts as leaving the ranges, so on_hover then gets none.
        auto now = hb.is_hovered(w) ? range_at(*ranges, *layout, e.position) : std::nullopt;
        if (now == state->hovered_range)
            return;
        state->hovered_range = now;
        // The cursor follows the range under the pointer.
        w.refresh();
        if (fn)
            fn(now, w, cx);
    });
}

} // namespace ui
