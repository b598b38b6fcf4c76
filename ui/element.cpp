/*
 * Drives a type-erased element through its phases: request_layout stores the layout id, prepaint
 * turns that id into bounds, and paint reuses those bounds, so the calls must come in that order.
 * A detached element is laid out by layout_as_root, or by measure_as_root and then prepaint_at.
 * Deferred hands its child to the window during prepaint instead of painting it itself.
 */
#include <ui/element.hpp>

#include <ui/text_element.hpp>
#include <ui/window.hpp>

#include <cstdio>
#include <cstdlib>

namespace ui {

void detail::state_type_clash(std::string const& key)
{
    std::fprintf(stderr,
        "ui: the element id path \"%s\" holds state of another type: two elements of one frame share this "
        "id; "
        "give them ids of their own\n",
        key.c_str());
    std::abort();
}

AnyElement::AnyElement(std::string text)
    : AnyElement(TextElement(std::move(text)))
{
}

void AnyElement::reset() noexcept
{
    // Emptied first, so a second reset, or one after a move, returns at once.
    auto* e = std::exchange(m_element, nullptr);
    if (!e)
        return;
    if (!m_in_arena) {
        delete e;
        return;
    }
    // The blocks' pointer sits right before the whole object, wherever Element is inside it.
    auto* whole = static_cast<char*>(dynamic_cast<void*>(e));
    // Read before the destructor runs, since the dynamic_cast needs a live object. With 8-byte
    // pointers and a 16-byte head, in_arena puts this pointer at p + 8 and the object at p + 16.
    auto* blocks = *reinterpret_cast<detail::ArenaBlocks**>(whole - sizeof(void*));
    e->~Element();
    detail::arena_free(blocks);
}

LayoutId AnyElement::request_layout(Window& window, App& cx)
{
    VERIFY(m_element, "an empty element was laid out");
    auto id = m_element->element_id();
    m_key = window.enter_element(id);
    window.set_current_element_key(m_key);
    m_layout = m_element->request_layout(window, cx);
    window.leave_element(id);
    return m_layout;
}

void AnyElement::prepaint(Window& window, App& cx)
{
    m_bounds = window.layout_bounds(m_layout);
    m_element->prepaint(m_bounds, window, cx);
}

void AnyElement::paint(Window& window, App& cx)
{
    m_element->paint(m_bounds, window, cx);
}

Size AnyElement::layout_as_root(
    Point origin, AvailableSpace width, AvailableSpace height, Window& window, App& cx)
{
    window.layout_engine().compute_layout(m_layout, width, height, origin - window.element_offset());
    prepaint(window, cx);
    return m_bounds.size;
}

Size AnyElement::measure_as_root(AvailableSpace width, AvailableSpace height, Window& window)
{
    window.layout_engine().compute_layout(m_layout, width, height, {});
    // Only the size is read; m_bounds stays as it was until prepaint_at sets it, so paint must
    // wait for that.
    return window.layout_engine().layout_bounds(m_layout).size;
}

void AnyElement::prepaint_at(Point origin, Window& window, App& cx)
{
    // The origin is in window coordinates: 100 under an element offset of 30 is passed on as 70.
    window.layout_engine().move_to(m_layout, origin - window.element_offset());
    prepaint(window, cx);
}

LayoutId Canvas::request_layout(Window& window, App&)
{
    return window.request_layout(m_style, {});
}

LayoutId Deferred::request_layout(Window& window, App& cx)
{
    LayoutId child = m_child->request_layout(window, cx);
    if (!m_fixed)
        return child;
    // Nothing in the flow; the child sits in a window-sized box of its own, laid out at prepaint, so its
    // insets and percentages resolve against the window.
    LayoutStyle frame;
    frame.width = percent(100);
    frame.height = percent(100);
    m_frame = window.request_layout(frame, std::span(&child, 1));
    // The parent gets this childless box, not m_frame, so prepaint has to compute the frame's
    // layout itself.
    return window.request_layout({}, {});
}

void Deferred::prepaint(Bounds, Window& window, App&)
{
    if (!m_fixed) {
        window.defer_draw(m_child, window.element_offset(), m_priority);
        return;
    }
    window.layout_engine().compute_layout(m_frame, window.viewport_size(), {});
    window.defer_draw(m_child, {}, m_priority);
}

} // namespace ui
