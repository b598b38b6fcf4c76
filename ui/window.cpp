#include <ui/window.hpp>

#include <ui/input/keymap.hpp>
#include <ui/window_handle.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace ui {

FocusHandle FocusHandle::create()
{
    static std::atomic<std::uint64_t> next { 1 };
    auto s = std::make_shared<detail::FocusState>();
    s->id = next++;
    return FocusHandle(std::move(s));
}

bool FocusHandle::is_focused(Window const& window) const
{
    auto f = window.focused();
    return f && *f == *this;
}

bool Hitbox::is_hovered(Window const& window) const { return window.is_hitbox_hovered(id); }

Window::Window(App& app, std::unique_ptr<PlatformWindow> platform_window)
    : m_app(app)
    , m_link(std::make_shared<detail::WindowLink>(this, &app))
    , m_platform(std::move(platform_window))
{
}

WindowHandle Window::handle() const { return WindowHandle(m_link); }

std::vector<WindowHandle> windows(App& app)
{
    if (auto* w = app.window())
        return { w->handle() };
    return {};
}

std::optional<WindowHandle> window_with_root(App& app, AnyEntity const& root)
{
    if (auto* w = app.window(); w && root && w->root_entity() == root)
        return w->handle();
    return std::nullopt;
}

Window::~Window() { m_link.reset(); }

Size Window::viewport_size() const { return m_platform->content_size(); }
float Window::scale_factor() const { return m_platform->scale_factor(); }
TextSystem& Window::text_system() { return m_app.text_system(); }

std::string Window::enter_element(std::optional<std::string> const& id)
{
    std::string const& scope = m_id_stack.empty() ? std::string() : m_id_stack.back();
    if (id) {
        std::string path = scope.empty() ? *id : scope + "/" + *id;
#ifndef NDEBUG
        if (!m_ids_this_frame.insert(path).second)
            std::fprintf(stderr, "ui: the element id path \"%s\" is drawn twice in one frame\n", path.c_str());
#endif
        m_id_stack.push_back(path);
        m_anonymous_counters.push_back(0);
        return path;
    }
    return scope + "/#" + std::to_string(m_anonymous_counters.back()++);
}

void Window::leave_element(std::optional<std::string> const& id)
{
    if (id) {
        m_id_stack.pop_back();
        m_anonymous_counters.pop_back();
    }
}

void Window::push_id_scope(std::string const& key)
{
    m_id_stack.push_back(key);
    m_anonymous_counters.push_back(0);
}

void Window::pop_id_scope()
{
    m_id_stack.pop_back();
    m_anonymous_counters.pop_back();
}

void Window::push_text_style(TextStyleRefinement const& r)
{
    TextStyle s = m_text_styles.back();
    s.refine(r, m_rem);
    m_text_styles.push_back(std::move(s));
}

Hitbox Window::insert_hitbox(Bounds bounds, bool occlude, std::string const& key)
{
    Hitbox h { m_next.hitboxes.size(), bounds };
    m_next.hitboxes.push_back({ h, content_mask(), occlude, key });
    return h;
}

void Window::defer_draw(std::shared_ptr<AnyElement> element, Point offset, int priority)
{
    m_deferred.push_back({ std::move(element), offset, priority });
}

void Window::paint_primitive(Primitive p)
{
    Bounds mask = content_mask();
    if (mask.is_empty())
        return;
    m_scene.push(std::move(p), mask, opacity());
}

void Window::paint_quad(Quad const& q) { paint_primitive(q); }

void Window::paint_shadows(Bounds b, Corners<float> radii, std::vector<BoxShadow> const& shadows)
{
    for (auto const& s : shadows) {
        Bounds sb { { b.origin.x + s.offset.x - s.spread, b.origin.y + s.offset.y - s.spread },
            { b.size.width + 2 * s.spread, b.size.height + 2 * s.spread } };
        if (sb.size.width <= 0 || sb.size.height <= 0)
            continue;
        paint_primitive(Shadow { sb, radii, s.blur, s.color });
    }
}

void Window::paint_text(Point origin, std::shared_ptr<ShapedRows const> rows, float line_height)
{
    paint_primitive(TextPrimitive { origin, std::move(rows), line_height });
}

void Window::set_cursor_style(CursorStyle style, Hitbox const& hitbox) { m_next.cursors.push_back({ hitbox.id, style }); }

void Window::on_key_down(std::function<void(KeyDownEvent const&, DispatchPhase, Window&, App&)> fn)
{
    m_next.nodes[m_node_stack.back()].key_listeners.push_back(std::move(fn));
}

void Window::add_action_listener(std::type_index type, std::function<void(Action const&, Window&, App&)> fn)
{
    m_next.nodes[m_node_stack.back()].actions.emplace_back(type, std::move(fn));
}

void Window::push_dispatch_node(std::optional<std::string> context, std::optional<FocusHandle> focus)
{
    DispatchNode n;
    if (!m_node_stack.empty())
        n.parent = m_node_stack.back();
    n.context = std::move(context);
    if (focus)
        n.focus = focus->weak();
    m_next.nodes.push_back(std::move(n));
    m_node_stack.push_back(m_next.nodes.size() - 1);
}

void Window::pop_dispatch_node() { m_node_stack.pop_back(); }

void Window::track_focus_hitbox(FocusHandle const& handle, Hitbox const& hitbox)
{
    m_next.focus_targets.push_back({ handle.weak(), hitbox.id });
}

void Window::handle_input(FocusHandle const& focus, Bounds element_bounds, std::shared_ptr<InputHandler> handler)
{
    m_next.input = { focus.weak(), element_bounds, std::move(handler) };
}

void Window::on_hover_change(std::string const& key, std::function<void(bool, Window&, App&)> fn)
{
    m_next.hover_listeners[key] = std::move(fn);
}

void Window::on_drop_files(Hitbox const& hitbox, std::string const& key,
    std::function<void(std::vector<std::string> const&, Window&, App&)> fn)
{
    m_next.drop_targets.push_back({ hitbox.id, key, std::move(fn) });
}

void Window::set_pending_click(std::string const& key, MouseDownEvent const& down) { m_pending_clicks[key] = down; }

std::optional<MouseDownEvent> Window::pending_click(std::string const& key) const
{
    auto it = m_pending_clicks.find(key);
    if (it == m_pending_clicks.end())
        return std::nullopt;
    return it->second;
}

void Window::focus(FocusHandle const& handle)
{
    auto old = m_focus.lock();
    if (old && old->id == handle.id())
        return;
    end_composition();
    m_focus = handle.weak();
    refresh();
}

// Focus leaving an editor mid-composition ends the composition, here and in the input method.
void Window::end_composition()
{
    if (auto* h = input_handler(); h && h->marked_text_range()) {
        h->unmark_text();
        m_platform->reset_composition();
    }
}

void Window::place_ime_area()
{
    auto* h = input_handler();
    if (!h)
        return;
    auto range = h->marked_text_range();
    if (!range)
        if (auto sel = h->selected_text_range())
            range = sel->first;
    if (!range)
        return;
    if (auto b = h->bounds_for_range(*range, m_cur.input.bounds))
        m_platform->set_ime_area(*b);
}

Subscription Window::observe_appearance(std::function<void(Appearance, Window&, App&)> fn)
{
    auto id = m_next_observer++;
    m_appearance_observers->push_back({ id, std::move(fn) });
    std::weak_ptr<AppearanceObservers> weak = m_appearance_observers;
    return Subscription([weak, id] {
        if (auto list = weak.lock())
            std::erase_if(*list, [id](auto const& o) { return o.first == id; });
    });
}

void Window::blur()
{
    end_composition();
    m_focus.reset();
    refresh();
}

std::optional<FocusHandle> Window::focused() const
{
    if (auto s = m_focus.lock())
        return FocusHandle(std::move(s));
    return std::nullopt;
}

bool Window::is_hitbox_hovered(std::size_t id) const { return id < m_hovered.size() && m_hovered[id]; }

InputHandler* Window::input_handler() const
{
    auto f = m_focus.lock();
    auto owner = m_cur.input.focus.lock();
    if (!f || !owner || f != owner)
        return nullptr;
    return m_cur.input.handler.get();
}

std::optional<Bounds> Window::bounds_for_id(std::string const& key_path) const
{
    auto it = m_element_bounds.find(key_path);
    if (it == m_element_bounds.end())
        return std::nullopt;
    return it->second;
}

std::vector<Hitbox> Window::hitboxes() const
{
    std::vector<Hitbox> out;
    for (auto const& h : m_cur.hitboxes)
        out.push_back(h.hitbox);
    return out;
}

std::vector<Window::SceneText> Window::scene_text() const
{
    std::vector<SceneText> out;
    for (auto const& e : m_scene.entries())
        if (auto* t = std::get_if<TextPrimitive>(&e.primitive))
            out.push_back({ t->text->text, t->origin });
    return out;
}

void Window::draw(App& cx)
{
    VERIFY(!m_in_frame, "a frame was started inside a frame");
    using clock = std::chrono::steady_clock;
    m_in_frame = true;
    m_dirty = false;
    m_redraw_requested = false;
    m_timings = {};
    m_timings.start = cx.now();
    auto t0 = clock::now();

    m_next = {};
    m_layout.clear();
    m_layout.set_rem_size(m_rem);
    m_id_stack.clear();
    m_anonymous_counters = { 0 };
    m_ids_this_frame.clear();
    m_next_states.clear();
    m_next_element_bounds.clear();
    m_next_hover_styled.clear();
    m_next_active_styled.clear();
    m_groups.clear();
    TextStyle base;
    base.size = m_rem;
    m_text_styles = { base };
    Size vp = viewport_size();
    m_masks = { Bounds { {}, vp } };
    m_offsets.clear();
    m_element_offset = {};
    m_opacity = { 1 };
    m_deferred.clear();
    m_node_stack.clear();

    AnyElement root = m_root.render ? m_root.render(*this, cx) : AnyElement();
    auto t1 = clock::now();
    if (!root.is_empty()) {
        LayoutId id = root.request_layout(*this, cx);
        m_layout.compute_layout(id, vp);
    }
    auto t2 = clock::now();
    if (!root.is_empty())
        root.prepaint(*this, cx);
    std::stable_sort(m_deferred.begin(), m_deferred.end(),
        [](DeferredDraw const& a, DeferredDraw const& b) { return a.priority < b.priority; });
    for (std::size_t i = 0; i < m_deferred.size(); ++i) {
        auto d = m_deferred[i];
        push_element_offset(d.offset);
        d.element->prepaint(*this, cx);
        pop_element_offset();
    }
    m_tooltips.prepaint(*this, cx);
    auto t3 = clock::now();
    m_scene.clear();
    push_dispatch_node(std::nullopt, std::nullopt);
    if (!root.is_empty())
        root.paint(*this, cx);
    for (auto& d : m_deferred)
        d.element->paint(*this, cx);
    m_tooltips.paint(*this, cx);
    pop_dispatch_node();
    auto t4 = clock::now();
    m_platform->present(m_scene);
    auto t5 = clock::now();

    m_cur = std::move(m_next);
    m_next = {};
    m_states = std::move(m_next_states);
    m_next_states.clear();
    m_element_bounds = std::move(m_next_element_bounds);
    m_next_element_bounds.clear();
    m_hover_styled = std::move(m_next_hover_styled);
    m_next_hover_styled.clear();
    m_active_styled = std::move(m_next_active_styled);
    m_next_active_styled.clear();
    m_tooltips.end_frame();
    m_deferred.clear();
    text_system().end_frame();
    m_in_frame = false;
    ++m_frame_count;
    m_timings.render = t1 - t0;
    m_timings.layout = t2 - t1;
    m_timings.prepaint = t3 - t2;
    m_timings.paint = t4 - t3;
    m_timings.present = t5 - t4;
    update_hover(cx);
    m_focus_watch.after_frame(focus_holder(), *this, cx);
    m_tooltips.update(*this, cx, false);
    update_drag_over();
    place_ime_area();
    if (m_redraw_requested)
        m_dirty = true;
    if (m_on_frame)
        m_on_frame(m_timings);
}

std::vector<bool> Window::hovered_at(Point p) const
{
    auto const& boxes = m_cur.hitboxes;
    std::vector<bool> hovered(boxes.size(), false);
    for (std::size_t i = boxes.size(); i-- > 0;) {
        auto const& h = boxes[i];
        if (h.hitbox.bounds.intersect(h.mask).contains(p)) {
            hovered[i] = true;
            if (h.occlude)
                break;
        }
    }
    return hovered;
}

Window::Frame::DropTarget const* Window::drop_target_at(Point p) const
{
    auto hovered = hovered_at(p);
    for (auto it = m_cur.drop_targets.rbegin(); it != m_cur.drop_targets.rend(); ++it)
        if (it->hitbox < hovered.size() && hovered[it->hitbox])
            return &*it;
    return nullptr;
}

void Window::update_drag_over()
{
    std::string key;
    if (m_drag_point)
        if (auto const* t = drop_target_at(*m_drag_point))
            key = t->key;
    if (key != m_drag_over_key) {
        m_drag_over_key = std::move(key);
        refresh();
    }
}

void Window::update_hover(App& cx)
{
    auto const& boxes = m_cur.hitboxes;
    std::vector<bool> hovered = m_mouse_inside ? hovered_at(m_mouse) : std::vector<bool>(boxes.size(), false);
    std::unordered_set<std::string> keys;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (hovered[i] && !boxes[i].key.empty())
            keys.insert(boxes[i].key);
    m_hovered = std::move(hovered);
    CursorStyle cursor = CursorStyle::Arrow;
    for (auto it = m_cur.cursors.rbegin(); it != m_cur.cursors.rend(); ++it)
        if (is_hitbox_hovered(it->first)) {
            cursor = it->second;
            break;
        }
    if (cursor != m_cursor) {
        m_cursor = cursor;
        m_platform->set_cursor(cursor);
    }
    std::vector<std::pair<std::string, bool>> changed;
    for (auto const& k : keys)
        if (!m_hovered_keys.contains(k))
            changed.push_back({ k, true });
    for (auto const& k : m_hovered_keys)
        if (!keys.contains(k))
            changed.push_back({ k, false });
    m_hovered_keys = std::move(keys);
    for (auto const& [k, on] : changed) {
        if (m_hover_styled.contains(k))
            refresh();
        if (auto it = m_cur.hover_listeners.find(k); it != m_cur.hover_listeners.end()) {
            auto fn = it->second;
            fn(on, *this, cx);
        }
    }
}

void Window::dispatch_mouse(App& cx, void const* event, std::type_index type)
{
    // Listeners may not touch m_cur (it changes only in draw), so iterate a stable copy of the list size.
    auto const listeners = m_cur.mouse_listeners;
    cx.set_propagating(true);
    for (auto const& l : listeners) {
        if (l.type != type)
            continue;
        l.fn(event, DispatchPhase::Capture, *this, cx);
        if (!cx.propagating())
            return;
    }
    if (type == typeid(MouseDownEvent) && static_cast<MouseDownEvent const*>(event)->button == MouseButton::Left) {
        // The innermost hovered element tracking a focus handle takes focus; the press goes on.
        for (auto it = m_cur.focus_targets.rbegin(); it != m_cur.focus_targets.rend(); ++it) {
            if (!is_hitbox_hovered(it->second))
                continue;
            if (auto s = it->first.lock())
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

void Window::dispatch(App& cx, PlatformEvent const& event)
{
    std::visit(
        [&](auto const& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, MouseMoveEvent>) {
                m_mouse = e.position;
                m_mouse_inside = true;
                m_modifiers = e.modifiers;
                update_hover(cx);
                if (!e.pressed.contains(MouseButton::Left))
                    update_active(false);
                m_tooltips.update(*this, cx, true);
                dispatch_mouse(cx, &e, typeid(E));
            } else if constexpr (std::is_same_v<E, MouseDownEvent> || std::is_same_v<E, MouseUpEvent>) {
                m_mouse = e.position;
                m_mouse_inside = true;
                m_modifiers = e.modifiers;
                update_hover(cx);
                if (e.button == MouseButton::Left)
                    update_active(std::is_same_v<E, MouseDownEvent>);
                if constexpr (std::is_same_v<E, MouseDownEvent>)
                    m_tooltips.pressed(*this);
                dispatch_mouse(cx, &e, typeid(E));
                if constexpr (std::is_same_v<E, MouseUpEvent>)
                    m_pending_clicks.clear();
            } else if constexpr (std::is_same_v<E, ScrollWheelEvent>) {
                m_mouse = e.position;
                m_mouse_inside = true;
                update_hover(cx);
                dispatch_mouse(cx, &e, typeid(E));
            } else if constexpr (std::is_same_v<E, MouseExitEvent>) {
                m_mouse_inside = false;
                update_hover(cx);
                m_tooltips.update(*this, cx, false);
            } else if constexpr (std::is_same_v<E, KeyDownEvent>) {
                dispatch_key(cx, e);
            } else if constexpr (std::is_same_v<E, TextInputEvent>) {
                if (auto* h = input_handler())
                    h->replace_text_in_range(std::nullopt, e.text);
            } else if constexpr (std::is_same_v<E, CompositionEvent>) {
                if (auto* h = input_handler()) {
                    if (e.text.empty()) {
                        h->replace_and_mark_text_in_range(std::nullopt, "", std::nullopt);
                        h->unmark_text();
                    } else {
                        std::optional<Utf16Range> sel;
                        if (e.selection)
                            sel = Utf16Range { e.selection->first, e.selection->second };
                        h->replace_and_mark_text_in_range(std::nullopt, e.text, sel);
                    }
                }
            } else if constexpr (std::is_same_v<E, AppearanceEvent>) {
                refresh();
                auto observers = *m_appearance_observers;
                for (auto const& [id, fn] : observers)
                    fn(e.appearance, *this, cx);
            } else if constexpr (std::is_same_v<E, ResizeEvent>) {
                refresh();
            } else if constexpr (std::is_same_v<E, CloseEvent>) {
                cx.quit();
            } else if constexpr (std::is_same_v<E, FileDragEvent>) {
                if (e.phase == FileDragEvent::Phase::Leave)
                    m_drag_point.reset();
                else
                    m_drag_point = e.position;
                update_drag_over();
            } else if constexpr (std::is_same_v<E, FileDropEvent>) {
                m_drag_point.reset();
                update_drag_over();
                if (auto const* t = drop_target_at(e.position)) {
                    auto fn = t->fn;
                    fn(e.paths, *this, cx);
                }
            }
        },
        event);
    cx.flush_effects_if_idle();
}

std::weak_ptr<detail::FocusState> Window::focus_holder() const
{
    auto f = m_focus.lock();
    if (!f)
        return {};
    for (auto const& n : m_cur.nodes)
        if (n.focus.lock() == f)
            return f;
    return {};
}

std::vector<std::size_t> Window::focus_path() const
{
    std::vector<std::size_t> path;
    if (m_cur.nodes.empty())
        return path;
    std::optional<std::size_t> at;
    if (auto f = m_focus.lock()) {
        for (std::size_t i = m_cur.nodes.size(); i-- > 0;)
            if (m_cur.nodes[i].focus.lock() == f) {
                at = i;
                break;
            }
    }
    if (!at) {
        // Nothing focused, or a handle no element tracked: the root's context alone.
        path.push_back(0);
        if (m_cur.nodes.size() > 1 && m_cur.nodes[1].parent == 0 && m_cur.nodes[1].context)
            path.push_back(1);
        return path;
    }
    for (std::optional<std::size_t> n = at; n; n = m_cur.nodes[*n].parent)
        path.push_back(*n);
    std::reverse(path.begin(), path.end());
    return path;
}

std::vector<std::string> Window::context_path() const
{
    std::vector<std::string> out;
    for (auto n : focus_path())
        if (auto const& c = m_cur.nodes[n].context)
            out.push_back(*c);
    return out;
}

bool Window::dispatch_action(App& cx, Action const& action, std::vector<std::size_t> const& path)
{
    auto nodes = m_cur.nodes;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        for (auto const& [type, fn] : nodes[*it].actions) {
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

void Window::dispatch_key(App& cx, KeyDownEvent const& ev)
{
    m_modifiers = ev.keystroke.modifiers;
    cx.set_propagating(true);
    for (auto const& fn : cx.interceptors()) {
        fn(ev, *this, cx);
        if (!cx.propagating())
            return;
    }
    auto const nodes = m_cur.nodes;
    auto path = focus_path();
    for (auto n : path)
        for (auto const& l : nodes[n].key_listeners) {
            l(ev, DispatchPhase::Capture, *this, cx);
            if (!cx.propagating())
                return;
        }
    auto contexts = context_path();
    for (auto const* b : cx.keymap().candidates(ev.keystroke, contexts)) {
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
    if (ev.keystroke.key_char)
        if (auto* h = input_handler())
            h->replace_text_in_range(std::nullopt, *ev.keystroke.key_char);
}

void Window::dispatch_keystroke(App& cx, Keystroke const& ks) { dispatch(cx, KeyDownEvent { ks, false }); }

std::optional<std::string> Window::group_key(std::string const& name) const
{
    for (auto it = m_groups.rbegin(); it != m_groups.rend(); ++it)
        if (it->first == name)
            return it->second;
    return std::nullopt;
}

// A press makes the hovered active-styled elements active until the left button is let go (or a
// move shows it is no longer held).
void Window::update_active(bool left_held)
{
    if (!left_held) {
        if (!m_active_keys.empty()) {
            m_active_keys.clear();
            refresh();
        }
        return;
    }
    m_active_keys.clear();
    for (auto const& k : m_active_styled)
        if (m_hovered_keys.contains(k))
            m_active_keys.insert(k);
    if (!m_active_keys.empty())
        refresh();
}

namespace {

Task<void> frame_after(Window* window, Duration d)
{
    co_await timer(d);
    window->refresh();
}

} // namespace

void Window::request_animation_frame()
{
    if (m_animation_frame.is_valid() && !m_animation_frame.is_ready())
        return;
    m_animation_frame = m_app.spawn(frame_after(this, std::chrono::milliseconds(16)));
}

} // namespace ui
