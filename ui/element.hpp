#pragma once

#include <ui/app.hpp>
#include <ui/arena.hpp>
#include <ui/element_id.hpp>
#include <ui/geometry.hpp>
#include <ui/layout.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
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
    // Made in the current element arena when one is open (ArenaScope), else on the heap.
    template<typename E>
    requires std::is_base_of_v<Element, std::remove_cvref_t<E>> &&(!std::is_lvalue_reference_v<E>)AnyElement(
        E&& element)
    {
        using T = std::remove_cvref_t<E>;
        if (auto* blocks = detail::current_blocks())
            m_element = in_arena<T>(blocks, std::move(element)), m_in_arena = true;
        else
            m_element = new T(std::move(element));
    }
    AnyElement(std::unique_ptr<Element> e)
        : m_element(e.release())
    {
    }
    AnyElement(std::string text);
    AnyElement(char const* text)
        : AnyElement(std::string(text))
    {
    }
    AnyElement(AnyElement&& o) noexcept
        : m_element(std::exchange(o.m_element, nullptr))
        , m_layout(o.m_layout)
        , m_in_arena(o.m_in_arena)
        , m_bounds(o.m_bounds)
        , m_key(o.m_key)
    {
    }
    AnyElement& operator=(AnyElement&& o) noexcept
    {
        if (this != &o) {
            reset();
            m_element = std::exchange(o.m_element, nullptr);
            m_layout = o.m_layout;
            m_in_arena = o.m_in_arena;
            m_bounds = o.m_bounds;
            m_key = o.m_key;
        }
        return *this;
    }
    ~AnyElement() { reset(); }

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
    Element* get() const { return m_element; }

private:
    // An element in an arena is preceded by the blocks it came from, which its end gives it back to.
    template<typename T> static Element* in_arena(detail::ArenaBlocks* blocks, T&& element)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        constexpr std::size_t head = alignof(T) > sizeof(void*) ? alignof(T) : sizeof(void*);
        auto* p = static_cast<char*>(detail::arena_allocate(blocks, head + sizeof(T), head));
        *reinterpret_cast<detail::ArenaBlocks**>(p + head - sizeof(void*)) = blocks;
        try {
            return new (p + head) T(std::move(element));
        } catch (...) {
            detail::arena_free(blocks);
            throw;
        }
    }
    void reset() noexcept;

    Element* m_element = nullptr;
    LayoutId m_layout = 0;
    bool m_in_arena = false;
    Bounds m_bounds;
    ElementId m_key = 0;
};

namespace detail {
    struct ViewRecord;

    // A view's render or watch: a function of its entity, held weakly, called through a plain pointer; a
    // view made each frame then allocates no closure for either.
    template<typename Sig> class ViewFn;
    template<typename R, typename... A> class ViewFn<R(A...)> {
    public:
        using Fn = R (*)(std::shared_ptr<EntityCellBase>, A...);
        ViewFn() = default;
        ViewFn(std::nullptr_t) { }
        ViewFn(std::weak_ptr<EntityCellBase> entity, Fn fn)
            : m_entity(std::move(entity))
            , m_fn(fn)
        {
        }
        explicit operator bool() const { return m_fn != nullptr; }
        // Nothing (an empty result) once the entity is gone.
        R operator()(A... a) const
        {
            auto strong = m_entity.lock();
            if (!strong)
                return R {};
            return m_fn(std::move(strong), std::forward<A>(a)...);
        }

    private:
        std::weak_ptr<EntityCellBase> m_entity;
        Fn m_fn = nullptr;
    };
} // namespace detail

// An entity with render(Window&, Context<T>&) -> element.
struct AnyView {
    AnyEntity entity;
    detail::ViewFn<AnyElement(Window&, App&)> render;
    // Set by cached(): the box the view sits in.
    std::optional<LayoutStyle> cache_style = std::nullopt;
    // Calls fn after each notify of the entity while the subscription lives (a cached view around it is
    // then drawn again).
    detail::ViewFn<Subscription(App&, std::function<void()>)> watch = nullptr;

    // Drawn as a cached view: while its entity is not notified and its bounds and what it read stay the
    // same, a frame reuses its last frame's layout, hitboxes, listeners and primitives instead of
    // rendering it. It sits in a box of the given style, sized by its content where the style leaves
    // the size open. A global replaced does not reach it by itself: Window::invalidate_views() does.
    AnyView cached(LayoutStyle style = {}) &&
    {
        cache_style = style;
        return std::move(*this);
    }
};

namespace detail {
    template<typename T> Entity<T> entity_of(std::shared_ptr<EntityCellBase> cell)
    {
        return Entity<T>(std::static_pointer_cast<EntityCell<T>>(std::move(cell)));
    }
} // namespace detail

// The entity's count taken once for the view and its weak count once for each function: a frame makes a
// view of every cached part it holds, each count an atomic step.
template<typename T> AnyView view(Entity<T> const& e)
{
    using Cell = std::shared_ptr<detail::EntityCellBase>;
    Cell owner = e.cell();
    AnyView out;
    out.render = { owner,
        [](Cell cell, Window& w, App& cx) -> AnyElement {
            return detail::entity_of<T>(std::move(cell)).update(cx, [&](T& v, Context<T>& c) -> AnyElement {
                return v.render(w, c);
            });
        } };
    out.watch = { owner, [](Cell cell, App& cx, std::function<void()> fn) -> Subscription {
                     return cx.observe<T>(detail::entity_of<T>(std::move(cell)),
                         [fn = std::move(fn)](Entity<T>&, App&) { fn(); });
                 } };
    out.entity = std::move(owner);
    return out;
}

// A view as a child element; a cached one (AnyView::cached) is drawn from its last frame when it can be.
class ViewElement final : public Element {
public:
    explicit ViewElement(AnyView&& v);
    ViewElement(ViewElement&&) noexcept;
    ~ViewElement() override;
    LayoutId request_layout(Window& window, App& cx) override;
    void prepaint(Bounds bounds, Window& window, App& cx) override;
    void paint(Bounds bounds, Window& window, App& cx) override;

private:
    friend class Window;
    AnyView m_view;
    AnyElement m_child;
    // A cached view: this frame's record when drawn anew (the element's until prepaint hands it to the
    // frame), the last frame's (and its place there), and whether it is drawn from the last frame.
    std::unique_ptr<detail::ViewRecord> m_record;
    detail::ViewRecord* m_last = nullptr;
    std::size_t m_last_index = 0, m_index = 0;
    bool m_cached = false, m_clean = false, m_reused = false;
    ElementId m_scope = 0;
    std::string m_scope_path;
};

template<typename T> ViewElement cached_view(Entity<T> const& e, LayoutStyle style = {})
{
    AnyView v = view(e);
    v.cache_style = style;
    return ViewElement(std::move(v));
}

// A styled box whose closures get its bounds in prepaint and paint.
class Canvas final : public Element {
public:
    Canvas(
        std::function<void(Bounds, Window&, App&)> prepaint, std::function<void(Bounds, Window&, App&)> paint)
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

inline Canvas canvas(
    std::function<void(Bounds, Window&, App&)> prepaint, std::function<void(Bounds, Window&, App&)> paint)
{
    return Canvas(std::move(prepaint), std::move(paint));
}

// Laid out where it stands; prepainted, painted and hit-tested after the whole tree, lower priority first.
class Deferred final : public Element {
public:
    Deferred(AnyElement child, int priority)
        : m_child(std::make_shared<AnyElement>(std::move(child)))
        , m_priority(priority)
    {
    }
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

inline Deferred deferred(AnyElement child, int priority = 0)
{
    return Deferred(std::move(child), priority);
}

} // namespace ui
