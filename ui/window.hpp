#pragma once

#include <ui/app.hpp>
#include <ui/element.hpp>
#include <ui/focus.hpp>
#include <ui/focus_watch.hpp>
#include <ui/input/action.hpp>
#include <ui/input/event.hpp>
#include <ui/input/input_handler.hpp>
#include <ui/layout.hpp>
#include <ui/scene.hpp>
#include <ui/style.hpp>
#include <ui/text/shaper.hpp>
#include <ui/tooltip.hpp>

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ui {

class Window;
class WindowHandle;
struct ImageBytes;

namespace detail {
// Lives exactly as long as its window; handles hold it weakly.
struct WindowLink {
    Window* window;
    App* app;
};
} // namespace detail

// A hit-test region of the current frame.
struct Hitbox {
    std::size_t id = 0;
    Bounds bounds;
    bool is_hovered(Window const& window) const;
};

struct FrameTimings {
    Instant start;
    Duration render {}, layout {}, prepaint {}, paint {}, present {};
};

// The window: the frame cycle, the per-frame registries filled in prepaint and paint, and dispatch.
class Window {
public:
    Window(App& app, std::unique_ptr<PlatformWindow> platform_window);
    ~Window();

    // Frames
    void set_root(AnyView root) { m_root = std::move(root); }
    AnyEntity root_entity() const { return m_root.entity; }
    WindowHandle handle() const;
    void refresh() { m_dirty = true; }
    bool needs_frame() const { return m_dirty; }
    void draw(App& cx);
    Scene const& scene() const { return m_scene; }
    PlatformWindow& platform_window() { return *m_platform; }
    void on_frame(std::function<void(FrameTimings const&)> fn) { m_on_frame = std::move(fn); }
    FrameTimings const& last_timings() const { return m_timings; }
    std::uint64_t frame_count() const { return m_frame_count; }

    // One entry point for every input the backend produces.
    void dispatch(App& cx, PlatformEvent const& event);
    // Runs the key pipeline with the current focus, as if typed.
    void dispatch_keystroke(App& cx, Keystroke const& ks);

    Size viewport_size() const;
    float scale_factor() const;
    void set_rem_size(float px) { m_rem = px; }
    float rem_size() const { return m_rem; }
    float line_height() const { return m_base_line_height; }
    TextSystem& text_system();
    Point mouse_position() const { return m_mouse; }
    // Light or dark, from the desktop; observers run on every change while the app runs.
    Appearance appearance() const { return m_platform->appearance(); }
    Subscription observe_appearance(std::function<void(Appearance, Window&, App&)> fn);
    // The main window's X11 side for hosted child windows; none on the headless backend.
    X11Host* x11() { return m_platform->x11(); }
    void take_x11_focus()
    {
        if (auto* x = x11())
            x->take_focus();
    }
    void give_x11_focus(std::uint64_t child)
    {
        if (auto* x = x11())
            x->give_focus(child);
    }
    Modifiers modifiers() const { return m_modifiers; }

    // Layout services
    LayoutId request_layout(LayoutStyle const& style, std::span<LayoutId const> children)
    {
        return m_layout.request_layout(style, children);
    }
    LayoutId request_measured_layout(LayoutStyle const& style, MeasureFn measure, BaselineFn baseline = {})
    {
        return m_layout.request_measured_layout(style, std::move(measure), std::move(baseline));
    }
    // In window coordinates, with the current element offset (scrolling) applied.
    Bounds layout_bounds(LayoutId id) const { return m_layout.layout_bounds(id).offset(m_element_offset); }
    LayoutEngine& layout_engine() { return m_layout; }

    // Ids and per-id state: keys are paths of ids from the root.
    std::string enter_element(std::optional<std::string> const& id);
    void leave_element(std::optional<std::string> const& id);
    // The key of the element whose request_layout is running.
    std::string const& current_element_key() const { return m_current_key; }
    void set_current_element_key(std::string k) { m_current_key = std::move(k); }
    void push_id_scope(std::string const& key);
    void pop_id_scope();
    template<typename T>
    T& element_state(std::string const& key)
    {
        auto& slot = m_next_states[key];
        if (!slot.has_value()) {
            auto prev = m_states.find(key);
            if (prev != m_states.end() && prev->second.type() == typeid(T))
                slot = std::move(prev->second);
            else
                slot = T {};
        }
        return *std::any_cast<T>(&slot);
    }
    template<typename T, typename F>
    auto with_element_state(std::string const& key, F&& fn) { return fn(element_state<T>(key)); }

    // Inherited text style
    TextStyle const& text_style() const { return m_text_styles.back(); }
    void push_text_style(TextStyleRefinement const& r);
    void pop_text_style() { m_text_styles.pop_back(); }

    // Clip, offset and opacity stacks
    Bounds content_mask() const { return m_masks.back(); }
    void push_content_mask(Bounds b) { m_masks.push_back(b.intersect(m_masks.back())); }
    void pop_content_mask() { m_masks.pop_back(); }
    template<typename F>
    void with_content_mask(Bounds b, F&& fn)
    {
        push_content_mask(b);
        fn();
        pop_content_mask();
    }
    Point element_offset() const { return m_element_offset; }
    void push_element_offset(Point d) { m_offsets.push_back(m_element_offset), m_element_offset = m_element_offset + d; }
    void pop_element_offset() { m_element_offset = m_offsets.back(), m_offsets.pop_back(); }
    float opacity() const { return m_opacity.back(); }
    void push_opacity(float f) { m_opacity.push_back(m_opacity.back() * f); }
    void pop_opacity() { m_opacity.pop_back(); }

    // Prepaint services
    Hitbox insert_hitbox(Bounds bounds, bool occlude, std::string const& key = {});
    void defer_draw(std::shared_ptr<AnyElement> element, Point offset, int priority);
    void request_frame_after_this() { m_redraw_requested = true; }
    // A frame about 16 ms from now, on the layer's clock (a running animation).
    void request_animation_frame();
    // Releases the decoded raster of a picture at once; drawn again, it is decoded again.
    void drop_image(ImageBytes const& image);
    // During paint: the element's tooltip, shown after the pointer rests over the hitbox.
    void register_tooltip(Hitbox const& hitbox, std::string const& key, TooltipBuilder build)
    {
        m_tooltips.add(hitbox.id, key, hitbox.bounds, std::move(build));
    }
    std::optional<std::string> shown_tooltip() const { return m_tooltips.shown_key(); }

    // Paint services
    void paint_quad(Quad const& q);
    void paint_shadows(Bounds b, Corners<float> radii, std::vector<BoxShadow> const& shadows);
    void paint_text(Point origin, std::shared_ptr<ShapedRows const> rows, float line_height);
    void paint_primitive(Primitive p);
    void set_cursor_style(CursorStyle style, Hitbox const& hitbox);

    template<typename E>
    void on_mouse_event(std::function<void(E const&, DispatchPhase, Window&, App&)> fn)
    {
        m_next.mouse_listeners.push_back({ typeid(E), [fn = std::move(fn)](void const* e, DispatchPhase p, Window& w, App& cx) {
                                         fn(*static_cast<E const*>(e), p, w, cx);
                                     } });
    }
    void on_key_down(std::function<void(KeyDownEvent const&, DispatchPhase, Window&, App&)> fn);
    template<typename A>
    void on_action(std::function<void(A const&, Window&, App&)> fn)
    {
        add_action_listener(typeid(A), [fn = std::move(fn)](Action const& a, Window& w, App& cx) {
            fn(static_cast<A const&>(a), w, cx);
        });
    }
    void add_action_listener(std::type_index type, std::function<void(Action const&, Window&, App&)> fn);
    // A dispatch node per element with a key context, a tracked focus handle or key listeners.
    void push_dispatch_node(std::optional<std::string> context, std::optional<FocusHandle> focus);
    void pop_dispatch_node();
    void track_focus_hitbox(FocusHandle const& handle, Hitbox const& hitbox);
    void handle_input(FocusHandle const& focus, Bounds element_bounds, std::shared_ptr<InputHandler> handler);
    void on_hover_change(std::string const& key, std::function<void(bool, Window&, App&)> fn);
    // A target for files dropped from other programs: the topmost one under the drag point gets the
    // drag-over state and the drop.
    void on_drop_files(Hitbox const& hitbox, std::string const& key, std::function<void(std::vector<std::string> const&, Window&, App&)> fn);
    bool is_drag_over(std::string const& key) const { return !key.empty() && m_drag_over_key == key; }
    // A left press on an element awaiting its release: a click when both land on it.
    void set_pending_click(std::string const& key, MouseDownEvent const& down);
    std::optional<MouseDownEvent> pending_click(std::string const& key) const;

    // Focus
    FocusHandle focus_handle() { return FocusHandle::create(); }
    void focus(FocusHandle const& handle);
    void blur();
    std::optional<FocusHandle> focused() const;
    // After the handle gains or loses focus (another handle focused, or its element no longer drawn).
    Subscription on_focus_in(FocusHandle const& h, FocusWatch::Fn fn) { return m_focus_watch.add(h, FocusWatch::Kind::In, std::move(fn)); }
    Subscription on_focus_out(FocusHandle const& h, FocusWatch::Fn fn) { return m_focus_watch.add(h, FocusWatch::Kind::Out, std::move(fn)); }
    std::vector<std::string> context_path() const;

    // Hover: last frame's hitboxes.
    bool is_hovered_key(std::string const& key) const { return m_hovered_keys.contains(key); }
    bool is_hitbox_hovered(std::size_t id) const;
    CursorStyle cursor() const { return m_cursor; }

    // Inspection
    std::optional<Bounds> bounds_for_id(std::string const& key_path) const;
    std::vector<Hitbox> hitboxes() const;
    struct SceneText {
        std::string text;
        Point origin;
    };
    std::vector<SceneText> scene_text() const;
    InputHandler* input_handler() const;
    Bounds input_handler_bounds() const { return m_cur.input.bounds; }
    void record_element_bounds(std::string const& key, Bounds b) { m_next_element_bounds[key] = b; }

private:
    struct HitboxEntry {
        Hitbox hitbox;
        Bounds mask;
        bool occlude;
        std::string key;
    };
    struct MouseListener {
        std::type_index type;
        std::function<void(void const*, DispatchPhase, Window&, App&)> fn;
    };
    struct DispatchNode {
        std::optional<std::size_t> parent;
        std::optional<std::string> context;
        std::weak_ptr<detail::FocusState> focus;
        std::vector<std::function<void(KeyDownEvent const&, DispatchPhase, Window&, App&)>> key_listeners;
        std::vector<std::pair<std::type_index, std::function<void(Action const&, Window&, App&)>>> actions;
    };
    struct InputRegistration {
        std::weak_ptr<detail::FocusState> focus;
        Bounds bounds;
        std::shared_ptr<InputHandler> handler;
    };
    struct DeferredDraw {
        std::shared_ptr<AnyElement> element;
        Point offset;
        int priority;
    };
    struct Frame {
        std::vector<HitboxEntry> hitboxes;
        std::vector<MouseListener> mouse_listeners;
        std::vector<DispatchNode> nodes;
        std::vector<std::pair<std::weak_ptr<detail::FocusState>, std::size_t>> focus_targets;
        std::vector<std::pair<std::size_t, CursorStyle>> cursors;
        std::unordered_map<std::string, std::function<void(bool, Window&, App&)>> hover_listeners;
        struct DropTarget {
            std::size_t hitbox;
            std::string key;
            std::function<void(std::vector<std::string> const&, Window&, App&)> fn;
        };
        std::vector<DropTarget> drop_targets;
        InputRegistration input;
    };

    void dispatch_mouse(App& cx, void const* event, std::type_index type);
    void end_composition();
    void place_ime_area();
    void update_hover(App& cx);
    std::vector<bool> hovered_at(Point p) const;
    Frame::DropTarget const* drop_target_at(Point p) const;
    void update_drag_over();
    std::vector<std::size_t> focus_path() const;
    // The focused handle when an element of the last frame tracks it.
    std::weak_ptr<detail::FocusState> focus_holder() const;
    void dispatch_key(App& cx, KeyDownEvent const& ev);
    bool dispatch_action(App& cx, Action const& action, std::vector<std::size_t> const& path);

    App& m_app;
    std::shared_ptr<detail::WindowLink> m_link;
    std::unique_ptr<PlatformWindow> m_platform;
    AnyView m_root;
    bool m_dirty = true;
    bool m_in_frame = false;
    bool m_redraw_requested = false;
    std::uint64_t m_frame_count = 0;
    float m_rem = 16;
    float m_base_line_height = 20;
    LayoutEngine m_layout;
    Scene m_scene;
    FrameTimings m_timings;
    std::function<void(FrameTimings const&)> m_on_frame;

    // Built during the frame.
    std::vector<std::string> m_id_stack;
    std::vector<std::size_t> m_anonymous_counters;
    std::unordered_set<std::string> m_ids_this_frame;
    std::unordered_map<std::string, std::any> m_states, m_next_states;
    std::unordered_map<std::string, Bounds> m_element_bounds, m_next_element_bounds;
    std::vector<TextStyle> m_text_styles;
    std::vector<Bounds> m_masks;
    std::vector<Point> m_offsets;
    Point m_element_offset;
    std::vector<float> m_opacity;
    std::vector<DeferredDraw> m_deferred;
    std::vector<std::size_t> m_node_stack;
    Frame m_next;

    // Serving input until the next frame.
    Frame m_cur;
    std::vector<bool> m_hovered;
    std::unordered_set<std::string> m_hovered_keys;
    std::unordered_set<std::string> m_hover_styled;

    std::weak_ptr<detail::FocusState> m_focus;
    FocusWatch m_focus_watch;
    Tooltips m_tooltips;
    Task<void> m_animation_frame;
    Point m_mouse { -1e9f, -1e9f };
    bool m_mouse_inside = false;
    Modifiers m_modifiers;
    CursorStyle m_cursor = CursorStyle::Arrow;
    std::unordered_map<std::string, MouseDownEvent> m_pending_clicks;
    std::string m_current_key;
    std::optional<Point> m_drag_point;
    std::string m_drag_over_key;
    using AppearanceObservers = std::vector<std::pair<std::uint64_t, std::function<void(Appearance, Window&, App&)>>>;
    std::shared_ptr<AppearanceObservers> m_appearance_observers = std::make_shared<AppearanceObservers>();
    std::uint64_t m_next_observer = 1;

public:
    // The hover-styled keys of the frame being built (a hover change of one of them schedules a frame).
    void mark_hover_styled(std::string const& key) { m_next_hover_styled.insert(key); }
    // Active styles: the keys pressed with the left button, while it is held.
    void mark_active_styled(std::string const& key) { m_next_active_styled.insert(key); }
    bool is_active_key(std::string const& key) const { return m_active_keys.contains(key); }
    // Groups, during paint: the innermost group of a name encloses what paints now.
    void push_group(std::string const& name, std::string const& key) { m_groups.emplace_back(name, key); }
    void pop_group() { m_groups.pop_back(); }
    std::optional<std::string> group_key(std::string const& name) const;

private:
    void update_active(bool left_held);

    std::unordered_set<std::string> m_next_hover_styled;
    std::unordered_set<std::string> m_active_styled, m_next_active_styled;
    std::unordered_set<std::string> m_active_keys;
    std::vector<std::pair<std::string, std::string>> m_groups;
};

} // namespace ui
