#pragma once

#include <ui/app.hpp>
#include <ui/element.hpp>
#include <ui/focus.hpp>
#include <ui/focus_watch.hpp>
#include <ui/frame.hpp>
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
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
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
    // Two elements of one frame share an id path and ask it for state of different types: report it, abort.
    [[noreturn]] void state_type_clash(std::string const& key);
} // namespace detail

struct FrameTimings {
    Instant start;
    Duration render {}, layout {}, prepaint {}, paint {}, present {};
    // The device pixels the frame redrew (damage), of the whole surface's.
    std::size_t pixels_drawn = 0, pixels_total = 0;

    Duration total() const { return render + layout + prepaint + paint + present; }
};

// Where the frame being drawn stands; services of a phase refuse to run outside it.
enum class FramePhase : std::uint8_t { Idle, Render, Layout, Prepaint, Paint };

// The heap's settings for frames, once a process: each window applies them, the real application
// before it starts any thread.
void keep_heap_for_frames();

// The window: the frame cycle and the services elements use in it. Input dispatch lives in
// input/dispatch.cpp, focus and the input method in focus.cpp, inspection in window_inspect.cpp.
class Window {
public:
    Window(App& app, std::unique_ptr<PlatformWindow> platform_window);
    ~Window();

    // Frames
    void set_root(AnyView root) { m_root = std::move(root); }
    AnyEntity root_entity() const { return m_root.entity; }
    WindowHandle handle() const;
    // Asks for a frame; the UI thread's only (other threads send through a channel).
    void refresh();
    // Asks for a frame in which the view is drawn again, with every cached view it is drawn inside (a
    // notify of a view drawn in or as a cached view does this; so may an element's handler that changed
    // what its view shows).
    void refresh_view(EntityId view);
    // Asks for a frame in which every cached view is drawn again (a global replaced, a picture decoded).
    void invalidate_views();
    // The innermost view being drawn (its entity), 0 outside a frame's views.
    EntityId current_view() const { return m_view_stack.empty() ? 0 : m_view_stack.back(); }
    // Inside a cached view: draws the view again once probe answers otherwise than it does now (a scroll
    // offset an element's own handler moves). Nothing outside a cached view.
    template<typename F> void depend_on(F&& probe)
    {
        if (m_recording)
            m_recording->deps.push_back(
                { detail::Dependency::Kind::Probe, 0, probe(), std::forward<F>(probe) });
    }
    // Cached views this frame drew from their last frame, and drew anew.
    std::size_t views_reused() const { return m_views_reused; }
    std::size_t views_rendered() const { return m_views_rendered; }
    // Layout boxes the last frame computed, in the window's engine and those of the views it drew anew;
    // the boxes unchanged since the frame before keep their layout and are not counted.
    std::size_t boxes_laid_out() const { return m_boxes_laid_out; }
    bool needs_frame() const { return m_dirty; }
    void draw(App& cx);
    Scene const& scene() const { return m_scene; }
    PlatformWindow& platform_window() { return *m_platform; }
    // Whether the desktop's keyboard focus is in this window.
    bool is_active() const { return m_platform->is_active(); }
    FramePhase phase() const { return m_phase; }
    // Called after every frame with its timings (the frame-timing log hooks in here).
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
    Point mouse_position() const { return m_pointer.position; }
    // Light or dark, from the desktop; observers run on every change while the app runs.
    Appearance appearance() const
    {
        auto a = m_platform->appearance();
        note_read(detail::Dependency::Kind::Appearance, 0, std::uint64_t(a));
        return a;
    }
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
    Modifiers modifiers() const { return m_pointer.modifiers; }

    // Layout services
    LayoutId request_layout(LayoutStyle const& style, std::span<LayoutId const> children)
    {
        return m_engine->request_layout(style, children);
    }
    // content: a hash of all that measure() answers from, so an unchanged box keeps last frame's layout.
    LayoutId request_measured_layout(LayoutStyle const& style, MeasureFn measure, BaselineFn baseline = {},
        std::uint64_t content = 0, MinWidthFn min_width = {}, bool by_width = false)
    {
        return m_engine->request_measured_layout(
            style, std::move(measure), std::move(baseline), content, std::move(min_width), by_width);
    }
    // In window coordinates, with the current element offset (scrolling) applied.
    Bounds layout_bounds(LayoutId id) const { return m_engine->layout_bounds(id).offset(m_element_offset); }
    // The engine of the tree being laid out: the window's, or a cached view's own.
    LayoutEngine& layout_engine() { return *m_engine; }

    // Ids and per-id state, keyed by the hashed path of ids from the root.
    // An element without an id (most of them) numbered in its parent's scope here, without a call.
    ElementId enter_element(std::optional<std::string> const& id)
    {
        if (id)
            return enter_named_element(*id);
        auto& scope = m_id_stack[m_id_depth - 1];
        m_current_anonymous = scope.anonymous;
        return anonymous_id(scope.id, scope.anonymous++);
    }
    void leave_element(std::optional<std::string> const& id)
    {
        if (id)
            --m_id_depth;
    }
    // The element whose request_layout is running.
    ElementId current_element_key() const { return m_current_key; }
    void set_current_element_key(ElementId k) { m_current_key = k; }
    // Its path as text: the named scope, and "#n" after it for an element without an id.
    std::string current_element_path();
    // A scope of ids for elements laid out apart from the tree (list rows, tooltips).
    void push_id_scope(ElementId id, std::string path, std::size_t anonymous = 0);
    void pop_id_scope();
    template<typename T> T& element_state(ElementId key)
    {
        auto [entry, fresh] = m_next.states.try_emplace(key);
        auto& slot = entry->second;
        if (fresh && m_recording)
            m_recording->states.push_back(key);
        if (!slot.has_value()) {
            auto prev = m_cur.states.find(key);
            if (prev != m_cur.states.end() && prev->second.type() == typeid(T))
                slot = std::move(prev->second);
            else
                slot = T {};
        }
        T* state = std::any_cast<T>(&slot);
        if (!state) [[unlikely]]
            detail::state_type_clash(id_path_name(key));
        return *state;
    }
    template<typename T, typename F> auto with_element_state(ElementId key, F&& fn)
    {
        return fn(element_state<T>(key));
    }
    // The path of a named element of this or the last frame, for reports; the id in hex otherwise.
    std::string id_path_name(ElementId key) const;

    // Inherited text style
    TextStyle const& text_style() const
    {
        if (!m_text_refinements.empty())
            refine_text_styles();
        return m_text_styles.back();
    }
    // Read when the style is first asked for, so r stays as it is until its pop; a box whose style nobody
    // reads (most of them in prepaint and paint) copies none.
    void push_text_style(TextStyleRefinement const& r)
    {
        bool refines = !r.is_empty();
        m_text_style_refined.push_back(refines);
        if (refines)
            m_text_refinements.emplace_back(&r, m_rem);
    }
    // The same for a refinement that goes before its pop: applied now.
    void push_text_style_now(TextStyleRefinement const& r);
    void pop_text_style()
    {
        if (m_text_style_refined.back()) {
            if (!m_text_refinements.empty())
                m_text_refinements.pop_back();
            else
                m_text_styles.pop_back();
        }
        m_text_style_refined.pop_back();
    }

    // Clip, offset and opacity stacks
    Bounds content_mask() const { return m_masks.back(); }
    void push_content_mask(Bounds b) { m_masks.push_back(b.intersect(m_masks.back())); }
    void pop_content_mask() { m_masks.pop_back(); }
    template<typename F> void with_content_mask(Bounds b, F&& fn)
    {
        push_content_mask(b);
        fn();
        pop_content_mask();
    }
    Point element_offset() const { return m_element_offset; }
    void push_element_offset(Point d)
    {
        m_offsets.push_back(m_element_offset), m_element_offset = m_element_offset + d;
    }
    void pop_element_offset() { m_element_offset = m_offsets.back(), m_offsets.pop_back(); }
    float opacity() const { return m_opacity.back(); }
    void push_opacity(float f) { m_opacity.push_back(m_opacity.back() * f); }
    void pop_opacity() { m_opacity.pop_back(); }

    // Prepaint services
    Hitbox insert_hitbox(Bounds bounds, bool occlude, ElementId key = 0);
    void defer_draw(std::shared_ptr<AnyElement> element, Point offset, int priority);
    void request_frame_after_this()
    {
        m_redraw_requested = true;
        mark_uncacheable();
    }
    // A frame about 16 ms from now, on the layer's clock (a running animation).
    void request_animation_frame();
    // Releases the decoded raster of a picture at once; drawn again, it is decoded again.
    void drop_image(ImageBytes const& image);
    void record_element_bounds(ElementId key, Bounds b);
    // An element automation sees: its id path, role, label, bounds and focus handle.
    void record_element(ElementId key, std::string path, std::string const& role, std::string const& label,
        Bounds b, std::optional<FocusHandle> const& focus);

    // Paint services
    void paint_quad(Quad const& q);
    void paint_shadows(Bounds b, Corners<float> radii, std::vector<BoxShadow> const& shadows);
    void paint_text(Point origin, std::shared_ptr<ShapedRows const> rows, float line_height);
    void paint_primitive(Primitive p);
    void set_cursor_style(CursorStyle style, Hitbox const& hitbox);
    // The element's tooltip, shown after the pointer rests over the hitbox.
    void register_tooltip(Hitbox const& hitbox, ElementId key, TooltipBuilder build);
    std::optional<ElementId> shown_tooltip() const { return m_tooltips.shown_key(); }

    // fn(E const&, DispatchPhase, Window&, App&), wrapped once (a closure in a closure is two allocations).
    template<typename E, typename F> void on_mouse_event(F&& fn)
    {
        add_mouse_listener(
            typeid(E), [fn = std::forward<F>(fn)](void const* e, DispatchPhase p, Window& w, App& cx) {
                fn(*static_cast<E const*>(e), p, w, cx);
            });
    }
    void on_key_down(std::function<void(KeyDownEvent const&, DispatchPhase, Window&, App&)> fn);
    template<typename A> void on_action(std::function<void(A const&, Window&, App&)> fn)
    {
        add_action_listener(typeid(A), [fn = std::move(fn)](Action const& a, Window& w, App& cx) {
            fn(static_cast<A const&>(a), w, cx);
        });
    }
    void add_action_listener(std::type_index type, std::function<void(Action const&, Window&, App&)> fn);
    // A dispatch node per element with a key context, a tracked focus handle or key listeners.
    void push_dispatch_node(
        std::optional<std::string> context, std::optional<FocusHandle> focus, ElementId element = 0);
    void pop_dispatch_node();
    void track_focus_hitbox(FocusHandle const& handle, Hitbox const& hitbox, ElementId element = 0);
    void handle_input(FocusHandle const& focus, Bounds element_bounds, std::shared_ptr<InputHandler> handler);
    // Where the input method places its candidates while `focus` has it, for an element that takes
    // text without editing any of its own (a terminal's cursor cell); its text still reaches the
    // element's key listeners.
    void ime_caret(FocusHandle const& focus, Bounds caret);
    void on_hover_change(ElementId key, std::function<void(bool, Window&, App&)> fn);
    // A target for files dropped from other programs: the topmost one under the drag point gets the
    // drag-over state and the drop.
    void on_drop_files(Hitbox const& hitbox, ElementId key,
        std::function<void(std::vector<std::string> const&, Window&, App&)> fn);
    bool is_drag_over(ElementId key) const
    {
        bool over = key != 0 && m_pointer.drag_over == key;
        note_read(detail::Dependency::Kind::DragOver, key, over);
        return over;
    }
    bool is_drag_over(std::string_view path) const { return is_drag_over(id_for_path(path)); }
    // A left press on an element awaiting its release: a click when both land on it.
    void set_pending_click(ElementId key, MouseDownEvent const& down);
    std::optional<MouseDownEvent> pending_click(ElementId key) const;

    // Focus
    FocusHandle focus_handle() { return FocusHandle::create(); }
    void focus(FocusHandle const& handle);
    void blur();
    std::optional<FocusHandle> focused() const;
    // After the handle gains or loses focus (another handle focused, or its element no longer drawn).
    Subscription on_focus_in(FocusHandle const& h, FocusWatch::Fn fn)
    {
        return m_focus_watch.add(h, FocusWatch::Kind::In, std::move(fn));
    }
    Subscription on_focus_out(FocusHandle const& h, FocusWatch::Fn fn)
    {
        return m_focus_watch.add(h, FocusWatch::Kind::Out, std::move(fn));
    }
    std::vector<std::string> context_path() const;
    // The elements of the last frame tracking a focus handle, in paint order (for the app's navigation).
    std::vector<FocusTarget> focus_targets() const;

    // Hover: last frame's hitboxes.
    bool is_hovered_key(ElementId key) const
    {
        bool hovered = m_pointer.hovered_keys.contains(key);
        note_read(detail::Dependency::Kind::Hovered, key, hovered);
        return hovered;
    }
    bool is_hitbox_hovered(std::size_t id) const;
    CursorStyle cursor() const { return m_cursor; }

    // Active styles: the keys pressed with the left button, while it is held.
    void mark_hover_styled(ElementId key);
    void mark_active_styled(ElementId key);
    bool is_active_key(ElementId key) const
    {
        bool active = m_pointer.active_keys.contains(key);
        note_read(detail::Dependency::Kind::Active, key, active);
        return active;
    }
    // Groups, during paint: the innermost group of a name encloses what paints now. Every element
    // that declared a name is of that group: a message drawn as several list rows hovers as one.
    void push_group(std::string const& name, ElementId key);
    void pop_group() { m_groups.pop_back(); }
    std::optional<ElementId> group_key(std::string const& name) const;
    // Whether the pointer is over any element of the group, the nearest one first; marks each of
    // them hover-styled, so that a change over any repaints.
    bool group_hovered(std::string const& name, ElementId nearest);

    // Inspection of the last frame
    std::optional<Bounds> bounds_for_id(std::string_view key_path) const;
    std::vector<Hitbox> hitboxes() const;
    struct SceneText {
        std::string text;
        Point origin;
    };
    std::vector<SceneText> scene_text() const;
    // The elements with an id or a role, in paint order.
    std::vector<ElementInfo> elements() const;
    // What the window shows now: the real window's pixels, or the headless raster.
    std::expected<std::shared_ptr<RasterImage const>, Error> screenshot();
    InputHandler* input_handler() const;
    Bounds input_handler_bounds() const;

private:
    friend class ViewElement;
    struct DeferredDraw {
        std::shared_ptr<AnyElement> element; // none for a replay
        Point offset;
        int priority;
        LayoutEngine* engine; // that laid it out
        // Queued inside cached views being drawn anew: its record in this frame and the views' logs,
        // innermost last. A replay copies the last frame's record instead of drawing.
        std::optional<std::size_t> record = std::nullopt;
        std::optional<std::size_t> replay = std::nullopt;
        std::vector<detail::ViewLog*> owners = {};
        EntityId view = 0;
    };
    struct IdScope {
        ElementId id = root_element_id;
        std::string path;
        std::size_t anonymous = 0;
    };
    // The pointer, hover and drag state between frames.
    struct PointerState {
        Point position { -1e9f, -1e9f };
        bool inside = false;
        Modifiers modifiers;
        std::unordered_set<std::size_t> hovered; // ids of the last frame's hitboxes
        std::unordered_set<ElementId> hovered_keys;
        std::unordered_set<ElementId> active_keys;
        std::unordered_map<ElementId, MouseDownEvent> pending_clicks;
        std::optional<Point> drag_point;
        ElementId drag_over = 0;
    };

    void verify_phase(FramePhase phase, char const* what) const;
    void verify_ui_thread(char const* what) const;
    void add_mouse_listener(
        std::type_index type, std::function<void(void const*, DispatchPhase, Window&, App&)> fn);
    void begin_frame(App& cx);
    void end_frame(App& cx);
    void prepaint_overlays(App& cx);
    // A move, text typed or composed with no key of its own, and files dropped, each to its handler.
    void dispatch_move(App& cx, MouseMoveEvent const& e);
    void dispatch_text(App& cx, TextInputEvent const& e);
    void dispatch_composition(CompositionEvent const& e);
    void dispatch_drop(App& cx, FileDropEvent const& e);
    void paint_scene(AnyElement& root, App& cx);
    // Applies the refinements pushed since the style was last asked for.
    void refine_text_styles() const;
    ElementId enter_named_element(std::string const& id);

    // view_cache.cpp: views as elements, and cached views drawn from their last frame.
    LayoutId layout_view(ViewElement& v, App& cx);
    bool clean_since_last(ViewElement& v, EntityId id);
    void prepaint_view(ViewElement& v, Bounds bounds, App& cx);
    void paint_view(ViewElement& v, App& cx);
    void render_view(ViewElement& v, detail::ViewRecord& record, App& cx);
    void note_view(ViewElement& v, EntityId view);
    // Drops the subscriptions to views the frame no longer draws.
    void prune_watches();
    void note_read(detail::Dependency::Kind kind, std::uint64_t key, std::uint64_t seen) const
    {
        if (m_recording) [[unlikely]]
            m_recording->deps.push_back({ kind, key, seen, {} });
    }
    std::uint64_t read_now(detail::Dependency const& d) const;
    bool still_holds(std::vector<detail::Dependency> const& deps) const;
    void carry_log(detail::ViewLog& log);
    void carry_prepaint(detail::PrepaintMark const& b, detail::PrepaintMark const& e);
    void carry_paint(detail::PaintMark const& b, detail::PaintMark const& e, float factor,
        std::size_t views_begin, std::size_t views_end);
    void prepaint_deferred(DeferredDraw& d, App& cx);
    void paint_deferred(DeferredDraw& d, App& cx);
    detail::PrepaintMark prepaint_mark() const;
    detail::PaintMark paint_mark() const;
    // Marks a view being recorded, and every one around it, as asking for the next frame itself.
    void mark_uncacheable();
    struct ViewScope {
        Window& w;
        detail::ViewLog* saved_log;
        std::vector<TextSystem::Use>* saved_text;
        LayoutEngine* saved_engine;
        bool recording;
        ViewScope(Window& w, EntityId view, detail::ViewLog* log, LayoutEngine* engine);
        ~ViewScope();
    };

    // input/dispatch.cpp
    void dispatch_mouse(App& cx, void const* event, std::type_index type);
    void dispatch_key(App& cx, KeyDownEvent const& ev);
    bool dispatch_action(App& cx, Action const& action, std::vector<std::size_t> const& path);
    void update_hover(App& cx);
    void hovered_at(Point p, std::unordered_set<std::size_t>& out) const;
    detail::DropTarget const* drop_target_at(Point p) const;
    void update_drag_over();
    void update_active(bool left_held);
    // focus.cpp
    void end_composition();
    void place_ime_area();
    std::vector<std::size_t> focus_path() const;
    // The focused handle when an element of the last frame tracks it.
    std::weak_ptr<detail::FocusState> focus_holder() const;

    App& m_app;
    std::thread::id m_ui_thread = std::this_thread::get_id();
    std::shared_ptr<detail::WindowLink> m_link;
    std::unique_ptr<PlatformWindow> m_platform;
    AnyView m_root;
    bool m_dirty = true;
    FramePhase m_phase = FramePhase::Idle;
    // Input handlers being run; a frame may not start inside one (the registries they run from swap).
    int m_dispatch_depth = 0;
    bool m_redraw_requested = false;
    std::uint64_t m_frame_count = 0;
    float m_rem = 16;
    float m_base_line_height = 20;
    LayoutEngine m_layout;
    LayoutEngine* m_engine = &m_layout;
    Scene m_scene;
    Scene m_last_scene; // while a frame paints: the one before, which cached views move entries from
    FrameTimings m_timings;
    std::function<void(FrameTimings const&)> m_on_frame;

    // Built during the frame.
    std::vector<IdScope> m_id_stack;
    std::size_t m_id_depth = 0;
#ifndef NDEBUG
    std::unordered_set<ElementId> m_ids_this_frame;
#endif
    // The styles applied, and above them the refinements pushed since the style was last asked for.
    mutable std::vector<TextStyle> m_text_styles;
    mutable std::vector<std::pair<TextStyleRefinement const*, float>> m_text_refinements; // at its rem
    // Per push: whether it refined the style (a box that sets none shares its parent's, uncopied).
    std::vector<std::uint8_t> m_text_style_refined;
    std::vector<Bounds> m_masks;
    std::vector<Point> m_offsets;
    Point m_element_offset;
    std::vector<float> m_opacity;
    std::vector<DeferredDraw> m_deferred;
    std::vector<std::size_t> m_node_stack;
    std::vector<std::pair<std::string, ElementId>> m_groups;
    // Each group name's elements, as drawn so far (a cached row that is replayed stays in).
    std::map<std::string, std::vector<ElementId>, std::less<>> m_group_members;
    ElementId m_current_key = 0;
    std::optional<std::size_t> m_current_anonymous;
    std::size_t m_hitbox_ids = 0;
    std::vector<EntityId> m_view_stack;
    detail::ViewLog* m_recording = nullptr; // the innermost cached view being drawn anew
    std::vector<detail::ViewLog*> m_recordings; // and those around it
    std::unordered_set<EntityId> m_views_laid_out;
    detail::SpareNodes<std::unordered_set<EntityId>> m_spare_laid_out;
    std::size_t m_views_reused = 0, m_views_rendered = 0;
    std::size_t m_boxes_laid_out = 0;
    Frame m_next;

    // Cached views: notified since the last frame (for the next), those this frame draws again, the
    // generation every view was drawn at (raised to draw them all again), and the renders' versions.
    std::unordered_set<EntityId> m_dirty_views, m_dirty_now;
    // Notifies of the views drawn in or as cached views, while they are drawn.
    std::unordered_map<EntityId, Subscription> m_watches;
    std::vector<EntityId> m_drawn_views; // prune_watches' list
    std::uint64_t m_generation = 0;
    std::uint64_t m_view_versions = 0;

    // Serving input until the next frame.
    Frame m_cur;
    PointerState m_pointer;
    std::weak_ptr<detail::FocusState> m_focus;
    FocusWatch m_focus_watch;
    Tooltips m_tooltips;
    Task<void> m_animation_frame;
    CursorStyle m_cursor = CursorStyle::Arrow;
    using AppearanceObservers
        = std::vector<std::pair<std::uint64_t, std::function<void(Appearance, Window&, App&)>>>;
    std::shared_ptr<AppearanceObservers> m_appearance_observers = std::make_shared<AppearanceObservers>();
    std::uint64_t m_next_observer = 1;
};

} // namespace ui
