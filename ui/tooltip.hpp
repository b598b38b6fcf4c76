#pragma once

#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/executor.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Window;

// Makes the small view a tooltip shows; it keeps what it captured (the theme's colours then).
using TooltipBuilder = std::function<AnyView(Window&, App&)>;

// The tooltips of a window: after the pointer rests over an element with one for about half a second,
// its view is drawn near the element above everything; it hides on leave, on a press, or when the
// element is no longer drawn.
class Tooltips {
public:
    static constexpr Duration delay = std::chrono::milliseconds(500);

    // During paint.
    void add(std::size_t hitbox, ElementId key, Bounds bounds, TooltipBuilder build);
    std::size_t added() const { return m_next.size(); }
    // Registers again what the last frame registered in [begin, end) (a cached view drawn as it was).
    void carry(std::size_t begin, std::size_t end);
    // After the frame's hitboxes took over, and after every pointer move (moved = true).
    void update(Window& window, App& cx, bool moved);
    void pressed(Window& window);
    void end_frame() { m_cur = std::move(m_next), m_next.clear(); }

    // The overlay, laid out and prepainted after the deferred draws, painted after them.
    void prepaint(Window& window, App& cx);
    void paint(Window& window, App& cx);

    std::optional<ElementId> shown_key() const
    {
        return m_shown ? std::optional(m_shown->key) : std::nullopt;
    }

private:
    struct Registration {
        std::size_t hitbox;
        ElementId key;
        Bounds bounds;
        TooltipBuilder build;
    };
    struct Shown {
        ElementId key;
        AnyView view;
        Bounds anchor;
    };
    Registration const* hovered(Window const& window) const;
    void hide(Window& window);
    void show(Window& window, App& cx);
    static Task<void> wait_then_show(Tooltips* self, Window* window, App* cx);

    std::vector<Registration> m_cur, m_next;
    std::optional<ElementId> m_target;
    bool m_suppressed = false;
    std::optional<Shown> m_shown;
    std::optional<AnyElement> m_overlay;
    Task<void> m_timer;
};

} // namespace ui
