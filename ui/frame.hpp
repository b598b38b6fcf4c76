#pragma once

#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/focus.hpp>
#include <ui/geometry.hpp>
#include <ui/input/action.hpp>
#include <ui/input/event.hpp>
#include <ui/input/input_handler.hpp>
#include <ui/text/shaper.hpp>

#include <algorithm>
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

    // A text field's editor with its bounds, or (no handler) the caret of an element that edits none.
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

    // Something outside its entity a cached view read while it was drawn, with what it saw: the view is
    // drawn again once any of them reads otherwise.
    struct Dependency {
        enum class Kind : std::uint8_t { Hovered, Active, DragOver, Focus, Viewport, Appearance, Probe };
        Kind kind = Kind::Probe;
        std::uint64_t key = 0;
        std::uint64_t seen = 0;
        std::function<std::uint64_t()> probe;
    };

    // What a cached view's drawing touched that no order of the frame holds: per-id state, bounds by
    // id, hover marks and listeners, what it read, text-cache entries and the views drawn inside it.
    struct ViewLog {
        std::vector<ElementId> states;
        std::vector<ElementId> bounds;
        std::vector<ElementId> hover_styled;
        std::vector<ElementId> active_styled;
        std::vector<ElementId> hover_listeners;
        std::vector<Dependency> deps;
        std::vector<TextSystem::Use> text;
        std::vector<std::pair<EntityId, EntityId>> views; // (view, the view around it)
        std::vector<InputRegistration> inputs; // the text fields' input handlers it registered
        bool uncacheable = false; // asked for the next frame itself (an animation, a deferred draw)
        // How many of text, from its start, are in order and each once: a text measured at several
        // sizes is logged at each lookup, and a view reused frame after frame keeps each entry once.
        std::size_t text_unique = 0;
        std::size_t text_long = 0; // of text, from its start once folded: the long texts' uses
        TextSystem::Held held; // text, while the view is drawn from its last frame

        void append(ViewLog const& inner);
        // Empties it, each list keeping its room.
        void clear();
        // Folds the text-cache entries logged more than once into one, the long texts' first.
        void compact_text();
    };

    // Where the frame's ordered registries stood at a point of prepaint, and of paint.
    struct PrepaintMark {
        std::size_t hitboxes = 0, elements = 0, views = 0, deferred = 0;
    };
    struct PaintMark {
        std::size_t mouse_listeners = 0, nodes = 0, focus_targets = 0, cursors = 0, drop_targets = 0,
                    tooltips = 0, scene = 0;
    };
    // A deferred draw queued inside a cached view: drawn after the whole tree, so its output has a
    // stretch of the frame of its own, replayed when the view is reused.
    struct DeferredRecord {
        int priority = 0;
        EntityId view = 0;
        PrepaintMark prepaint_begin, prepaint_end;
        PaintMark paint_begin, paint_end;
    };

    // A cached view as its last frame drew it: what it was drawn with, its element tree and its own
    // layout, kept for the next frame, and where its output sits in the frame's ordered registries.
    struct ViewRecord {
        EntityId entity = 0;
        Bounds bounds, mask;
        float rem = 0;
        TextStyle text_style;
        float opacity = 1;
        std::uint64_t generation = 0;
        std::uint64_t version = 0; // of its layout box: its content's hash, else a count of its renders
        // What its box stands for in the layout around it: its version, or the one before while its box
        // measures as that one's did.
        std::uint64_t layout_content = 0;
        bool rendered = false; // in this frame, into its engine
        std::size_t anonymous_before = 0, anonymous_used = 0;
        std::unique_ptr<LayoutEngine> engine;
        // What its tree was built in: the tree goes back to it whole when the record is dropped.
        ElementArena arena;
        AnyElement tree;
        LayoutId root = 0;
        // The engine and root its box in the layout around it is measured with: its own, or the last
        // frame's while that is kept.
        LayoutEngine* box_engine = nullptr;
        LayoutId box_root = 0;
        bool answers_min_width = false; // its tree's, as the engine tells it; kept while the tree is
        PrepaintMark prepaint_begin, prepaint_end;
        PaintMark paint_begin, paint_end;
        ViewLog log;
    };

    // The keys of the elements a frame styles when hovered: its own, and those of the cached views it drew
    // from their last frame, left in those views' logs instead of moved over one at a time (the log is
    // the record's, which lives as long as the frame).
    struct StyledKeys {
        std::unordered_set<ElementId> own;
        std::vector<std::vector<ElementId> const*> carried;

        bool contains(ElementId key) const
        {
            if (own.contains(key))
                return true;
            for (auto const* keys : carried)
                if (std::find(keys->begin(), keys->end(), key) != keys->end())
                    return true;
            return false;
        }
    };

    // A hash container's nodes kept from its clear for what the next frame puts in it: a frame's keys
    // are mostly the last one's, and a node taken back is no allocation.
    template<typename C> struct SpareNodes {
        std::vector<typename C::node_type> nodes;

        void take(C& c)
        {
            while (!c.empty())
                nodes.push_back(c.extract(c.begin()));
        }
        // Whether the key was not in the set.
        bool insert(C& c, typename C::key_type key)
        {
            if (nodes.empty())
                return c.insert(key).second;
            auto node = std::move(nodes.back());
            nodes.pop_back();
            node.value() = key;
            auto put = c.insert(std::move(node));
            if (!put.inserted)
                nodes.push_back(std::move(put.node));
            return put.inserted;
        }
        // The map's entry of the key set to value; whether the key was not in it.
        template<typename V> bool assign(C& c, typename C::key_type key, V&& value)
        {
            if (nodes.empty())
                return c.insert_or_assign(key, std::forward<V>(value)).second;
            auto node = std::move(nodes.back());
            nodes.pop_back();
            node.key() = key;
            node.mapped() = std::forward<V>(value);
            auto put = c.insert(std::move(node));
            if (put.inserted)
                return true;
            put.position->second = std::move(put.node.mapped());
            nodes.push_back(std::move(put.node));
            return false;
        }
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
    // The buffers of the last clear's element paths and the dispatch nodes' listener lists, for this
    // frame's: an id path runs past a string's own room, and a node's lists are made again every frame.
    std::vector<std::string> spare_paths;
    std::vector<detail::DispatchNode> spare_nodes;
    detail::StyledKeys hover_styled;
    std::unordered_set<ElementId> active_styled;
    ElementId root_element = 0;
    // The cached views drawn, in prepaint order (a view's nested ones right after it), and by entity.
    std::vector<std::unique_ptr<detail::ViewRecord>> views;
    std::unordered_map<EntityId, std::size_t> view_index;
    // Every view drawn inside another: a notify reaches the cached views around it.
    std::vector<std::pair<EntityId, EntityId>> view_parents;
    std::vector<detail::DeferredRecord> deferred;
    // The nodes of the sets and maps above the last clear emptied, for this frame's entries.
    detail::SpareNodes<std::unordered_set<ElementId>> spare_keys;
    detail::SpareNodes<std::unordered_map<ElementId, Bounds>> spare_bounds;
    detail::SpareNodes<std::unordered_map<EntityId, std::size_t>> spare_views;

    // Member by member (every one: a member added goes here too), where std::swap moved the whole three
    // times at each frame's end.
    void swap(Frame& o) noexcept
    {
        using std::swap;
        swap(hitboxes, o.hitboxes);
        swap(mouse_listeners, o.mouse_listeners);
        swap(nodes, o.nodes);
        swap(focus_targets, o.focus_targets);
        swap(cursors, o.cursors);
        swap(hover_listeners, o.hover_listeners);
        swap(drop_targets, o.drop_targets);
        swap(inputs, o.inputs);
        swap(states, o.states);
        swap(element_bounds, o.element_bounds);
        swap(elements, o.elements);
        swap(spare_paths, o.spare_paths);
        swap(spare_nodes, o.spare_nodes);
        swap(hover_styled.own, o.hover_styled.own);
        swap(hover_styled.carried, o.hover_styled.carried);
        swap(active_styled, o.active_styled);
        swap(root_element, o.root_element);
        swap(views, o.views);
        swap(view_index, o.view_index);
        swap(view_parents, o.view_parents);
        swap(deferred, o.deferred);
        swap(spare_keys.nodes, o.spare_keys.nodes);
        swap(spare_bounds.nodes, o.spare_bounds.nodes);
        swap(spare_views.nodes, o.spare_views.nodes);
    }

    void clear()
    {
        hitboxes.clear();
        mouse_listeners.clear();
        keep_nodes();
        focus_targets.clear();
        cursors.clear();
        hover_listeners.clear();
        drop_targets.clear();
        inputs.clear();
        states.clear();
        spare_bounds.take(element_bounds);
        keep_paths();
        spare_keys.take(hover_styled.own);
        hover_styled.carried.clear();
        spare_keys.take(active_styled);
        root_element = 0;
        views.clear();
        spare_views.take(view_index);
        view_parents.clear();
        deferred.clear();
    }

    // A path or a node handed on to the next frame leaves an empty one here, not kept.
    void keep_paths()
    {
        for (auto& e : elements)
            if (e.path.capacity() > std::string().capacity() && spare_paths.size() < elements.size())
                spare_paths.push_back(std::move(e.path));
        elements.clear();
    }
    void keep_nodes()
    {
        for (auto& n : nodes)
            if ((n.key_listeners.capacity() || n.actions.capacity()) && spare_nodes.size() < nodes.size()) {
                n.key_listeners.clear();
                n.actions.clear();
                n.parent.reset();
                n.context.reset();
                n.focus.reset();
                spare_nodes.push_back(std::move(n));
            }
        nodes.clear();
    }
};

} // namespace ui
