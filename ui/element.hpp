#pragma once

#include <ui/app.hpp>
#include <ui/element_id.hpp>
#include <ui/geometry.hpp>
#include <ui/layout.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace ui {

class Window;

// An element lives for one frame. Its three phases run in order; what one phase computes for the next
// it keeps in members (the state the interface names S1 and S2).
class Element {
public:
    virtual ~Element() = default;
    // An id makes per-id state and hover survive between frames, keyed by the path of ids.
    virtual std::optional<std::string> element_id() const { return std::nullopt; }
    virtual LayoutId request_layout(Window& window, App& cx) = 0;
    virtual void prepaint(Bounds bounds, Window& window, App& cx) = 0;
    virtual void paint(Bounds bounds, Window& window, App& cx) = 0;
};

// A type-erased element with its layout box and bounds.
class AnyElement {
public:
    AnyElement() = default;
    // Takes the element over, so only from an rvalue: builders hand their element on as one, and a named
    // element is given with std::move (an lvalue taken silently would leave it empty for its next use).
    template<typename E>
        requires std::is_base_of_v<Element, std::remove_cvref_t<E>> && (!std::is_lvalue_reference_v<E>)
    AnyElement(E&& element) : m_element(std::make_unique<std::remove_cvref_t<E>>(std::move(element)))
    {
    }
    AnyElement(std::unique_ptr<Element> e) : m_element(std::move(e)) { }
    AnyElement(std::string text);
    AnyElement(char const* text) : AnyElement(std::string(text)) { }
    AnyElement(AnyElement&&) noexcept = default;
    AnyElement& operator=(AnyElement&&) noexcept = default;

    LayoutId request_layout(Window& window, App& cx);
    void prepaint(Window& window, App& cx);
    void paint(Window& window, App& cx);
    // Lays out a detached element (a list row) at origin with the given space, then prepaints it.
    Size layout_as_root(Point origin, AvailableSpace width, AvailableSpace height, Window& window, App& cx);
    // The same in two steps: measure at the given space, then prepaint at an origin (window coordinates).
    Size measure_as_root(AvailableSpace width, AvailableSpace height, Window& window);
    void prepaint_at(Point origin, Window& window, App& cx);

    Bounds bounds() const { return m_bounds; }
    LayoutId layout_id() const { return m_layout; }
    ElementId key() const { return m_key; }
    bool is_empty() const { return !m_element; }
    Element* get() const { return m_element.get(); }

private:
    std::unique_ptr<Element> m_element;
    LayoutId m_layout = 0;
    Bounds m_bounds;
    ElementId m_key = 0;
};

// An entity with render(Window&, Context<T>&) -> element.
struct AnyView {
    AnyEntity entity;
    std::function<AnyElement(Window&, App&)> render;
};

template<typename T>
AnyView view(Entity<T> const& e)
{
    return { e.cell(), [weak = e.downgrade()](Window& w, App& cx) -> AnyElement {
                auto strong = weak.upgrade();
                if (!strong)
                    return {};
                return strong->update(cx, [&](T& v, Context<T>& c) -> AnyElement { return v.render(w, c); });
            } };
}

// A view as a child element.
class ViewElement final : public Element {
public:
    explicit ViewElement(AnyView v) : m_view(std::move(v)) { }
    LayoutId request_layout(Window& window, App& cx) override;
    void prepaint(Bounds, Window& window, App& cx) override { m_child.prepaint(window, cx); }
    void paint(Bounds, Window& window, App& cx) override { m_child.paint(window, cx); }

private:
    AnyView m_view;
    AnyElement m_child;
};

// A styled box whose closures get its bounds in prepaint and paint.
class Canvas final : public Element {
public:
    Canvas(std::function<void(Bounds, Window&, App&)> prepaint, std::function<void(Bounds, Window&, App&)> paint)
        : m_prepaint(std::move(prepaint))
        , m_paint(std::move(paint))
    {
    }
    Canvas&& style(LayoutStyle s)
    {
        m_style = s;
        return std::move(*this);
    }
    LayoutId request_layout(Window& window, App& cx) override;
    void prepaint(Bounds b, Window& w, App& cx) override
    {
        if (m_prepaint)
            m_prepaint(b, w, cx);
    }
    void paint(Bounds b, Window& w, App& cx) override
    {
        if (m_paint)
            m_paint(b, w, cx);
    }

private:
    LayoutStyle m_style;
    std::function<void(Bounds, Window&, App&)> m_prepaint, m_paint;
};

inline Canvas canvas(std::function<void(Bounds, Window&, App&)> prepaint, std::function<void(Bounds, Window&, App&)> paint)
{
    return Canvas(std::move(prepaint), std::move(paint));
}

// Laid out where it stands; prepainted, painted and hit-tested after the whole tree, lower priority first.
class Deferred final : public Element {
public:
    Deferred(AnyElement child, int priority) : m_child(std::make_shared<AnyElement>(std::move(child))), m_priority(priority) { }
    // Laid out against the whole window wherever it is declared (a backdrop that must cover the window).
    Deferred&& window_fixed() { return m_fixed = true, std::move(*this); }
    LayoutId request_layout(Window& window, App& cx) override;
    void prepaint(Bounds, Window& window, App& cx) override;
    void paint(Bounds, Window&, App&) override { }

private:
    std::shared_ptr<AnyElement> m_child;
    int m_priority;
    bool m_fixed = false;
    LayoutId m_frame = 0;
};

inline Deferred deferred(AnyElement child, int priority = 0) { return Deferred(std::move(child), priority); }

} // namespace ui
