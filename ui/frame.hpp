#pragma once

#include <ui/element_id.hpp>
#include <ui/focus.hpp>
#include <ui/geometry.hpp>
#include <ui/input/action.hpp>
#include <ui/input/event.hpp>
#include <ui/input/input_handler.hpp>

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ui {

class App;
class Window;

// A hit-test region of the current frame.
struct Hitbox {
    std::size_t id = 0;
    Bounds bounds;
    bool is_hovered(Window const& window) const;
};

// One element of a frame as automation and focus navigation see it.
struct ElementInfo {
    std::string id; // the id path ("gallery/click-me")
    std::string role;
    std::string label;
    Bounds bounds;
    bool focusable = false;
    bool focused = false;
};

// An element tracking a focus handle, in paint order.
struct FocusTarget {
    FocusHandle handle;
    Bounds bounds;
    ElementId element = 0;
};

namespace detail {

    struct HitboxEntry {
        Hitbox hitbox;
        Bounds mask;
        bool occlude = false;
        ElementId key = 0;
    };

    struct MouseListener {
        std::type_index type;
        std::function<void(void const*, DispatchPhase, Window&, App&)> fn;
    };

    using KeyListener = std::function<void(KeyDownEvent const&, DispatchPhase, Window&, App&)>;
    using ActionListener = std::function<void(Action const&, Window&, App&)>;

    // An element with a key context, a tracked focus handle, key listeners or action listeners.
    struct DispatchNode {
        std::optional<std::size_t> parent;
        ElementId element = 0;
        std::optional<std::string> context;
        std::weak_ptr<detail::FocusState> focus;
        std::vector<KeyListener> key_listeners;
        std::vector<std::pair<std::type_index, ActionListener>> actions;
    };

    struct InputRegistration {
        std::weak_ptr<detail::FocusState> focus;
        Bounds bounds;
        std::shared_ptr<InputHandler> handler;
    };

    struct DropTarget {
        std::size_t hitbox = 0;
        ElementId key = 0;
        std::function<void(std::vector<std::string> const&, Window&, App&)> fn;
    };

    struct FocusTargetEntry {
        std::weak_ptr<detail::FocusState> focus;
        std::size_t hitbox = 0;
        ElementId element = 0;
    };

    struct ElementRecord {
        ElementId key = 0;
        std::string path;
        std::string role;
        std::string label;
        Bounds bounds;
        std::weak_ptr<detail::FocusState> focus;
    };

} // namespace detail

// What one frame registers: the frame being built fills one while the last one serves input; they
// swap at the end of a frame, and clearing keeps every registry's capacity for the next.
struct Frame {
    std::vector<detail::HitboxEntry> hitboxes;
    std::vector<detail::MouseListener> mouse_listeners;
    std::vector<detail::DispatchNode> nodes;
    std::vector<detail::FocusTargetEntry> focus_targets;
    std::vector<std::pair<std::size_t, CursorStyle>> cursors;
    std::unordered_map<ElementId, std::function<void(bool, Window&, App&)>> hover_listeners;
    std::vector<detail::DropTarget> drop_targets;
    // Every field that registered this frame; keys go to the one whose handle has focus.
    std::vector<detail::InputRegistration> inputs;
    std::unordered_map<ElementId, std::any> states;
    std::unordered_map<ElementId, Bounds> element_bounds;
    std::vector<detail::ElementRecord> elements;
    std::unordered_set<ElementId> hover_styled;
    std::unordered_set<ElementId> active_styled;
    ElementId root_element = 0;

    void clear()
    {
        hitboxes.clear();
        mouse_listeners.clear();
        nodes.clear();
        focus_targets.clear();
        cursors.clear();
        hover_listeners.clear();
        drop_targets.clear();
        inputs.clear();
        states.clear();
        element_bounds.clear();
        elements.clear();
        hover_styled.clear();
        active_styled.clear();
        root_element = 0;
    }
};

} // namespace ui
