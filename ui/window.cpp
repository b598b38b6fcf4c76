#include <ui/window.hpp>

#include <ui/thread_priority.hpp>
#include <ui/window_handle.hpp>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace ui {

namespace {

    char const* phase_name(FramePhase p)
    {
        switch (p) {
        case FramePhase::Idle:
            return "outside a frame";
        case FramePhase::Render:
            return "in render";
        case FramePhase::Layout:
            return "in layout";
        case FramePhase::Prepaint:
            return "in prepaint";
        case FramePhase::Paint:
            return "in paint";
        }
        return "?";
    }

    // The main heap grown now by what the first frames take (the top's padding), and the whole huge
    // pages of that backed by them where the system grants them on request: the home screen's first
    // frame faulted in some 700 small pages of it, each a trip into the kernel. What the heap hands
    // out from here starts on a huge page's boundary: a block never written takes the small pages
    // before it (some 250 faults more, as many as the heap's start lies short of a boundary), and
    // the top's header then sits below the boundary, where before it took a small page in the
    // middle of the grown heap and kept that huge page's span in small ones.
    void heap_in_huge_pages()
    {
        constexpr std::uintptr_t huge = 2u << 20, header = 16;
        auto brk = reinterpret_cast<std::uintptr_t>(::sbrk(0));
        // The main arena's top runs up to the break; past it the block makes the heap grow.
        auto top = brk - mallinfo2().keepcost;
        auto boundary = (brk + 2 * header + huge - 1) & ~(huge - 1);
        void* below = std::malloc(boundary - top - header - sizeof(std::size_t));
        if (reinterpret_cast<std::uintptr_t>(below) == top + header) {
            static void* const kept = below; // for good: a leak checker finds it held
            (void)kept;
        } else {
            // Taken from a free block, not the top: grown as it comes, its start in small pages.
            std::free(below);
            void* volatile grown = std::malloc(4u << 20);
            std::free(grown);
            boundary = (brk + huge - 1) & ~(huge - 1);
        }
        auto to = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(huge - 1);
        if (to > boundary)
            (void)::madvise(reinterpret_cast<void*>(boundary), to - boundary, MADV_HUGEPAGE);
    }

} // namespace

Window::Window(App& app, std::unique_ptr<PlatformWindow> platform_window)
    : m_app(app)
    , m_link(std::make_shared<detail::WindowLink>(this, &app))
    , m_platform(std::move(platform_window))
{
    keep_heap_for_frames();
}

void keep_heap_for_frames()
{
    // A frame frees most of what it allocates and the next one allocates it again: keep the freed heap
    // instead of handing it back to the system after every frame and faulting it in again. The heap
    // and each thread's arena grow 16 MB at a time: each growth takes the address space's lock for
    // writing, and page faults on every thread wait for it.
    static bool const tuned = [] {
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        mallopt(M_TOP_PAD, 16 << 20);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        // On one CPU the threads share the main heap: an arena of their own (mapped, grown and
        // faulted in small pages) spares them no wait where they only take turns.
        if (!several_cpus())
            mallopt(M_ARENA_MAX, 1);
        heap_in_huge_pages();
        return true;
    }();
    (void)tuned;
}

WindowHandle Window::handle() const
{
    return WindowHandle(m_link);
}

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

Window::~Window()
{
    m_link.reset();
}

Size Window::viewport_size() const
{
    Size size = m_platform->content_size();
    if (m_recording) {
        std::uint32_t w, h;
        std::memcpy(&w, &size.width, sizeof w);
        std::memcpy(&h, &size.height, sizeof h);
        note_read(detail::Dependency::Kind::Viewport, 0, std::uint64_t(w) << 32 | h);
    }
    return size;
}
float Window::scale_factor() const
{
    return m_platform->scale_factor();
}
TextSystem& Window::text_system()
{
    return m_app.text_system();
}

void Window::refresh()
{
    verify_ui_thread("Window::refresh");
    m_dirty = true;
    // From inside a cached view's drawing: the view asks for the next frame, so that one draws it anew.
    if (m_phase != FramePhase::Idle)
        mark_uncacheable();
}

// A window is touched from its UI thread only: a worker that needs a frame sends its result through a
// channel, and the UI thread refreshes. Caught here on the first call rather than as a rare race.
void Window::verify_ui_thread(char const* what) const
{
    if (std::this_thread::get_id() == m_ui_thread) [[likely]]
        return;
    std::fprintf(stderr,
        "ui: %s was called from a thread other than the UI thread; send the work to the UI thread through a "
        "channel\n",
        what);
    std::abort();
}

// A service of one phase called in another is a programming error: a hitbox inserted outside prepaint
// would serve no frame, a listener added outside paint would never be dispatched.
void Window::verify_phase(FramePhase phase, char const* what) const
{
    if (m_phase == phase) [[likely]]
        return;
    std::fprintf(stderr, "ui: %s was called %s; it belongs %s of a frame\n", what, phase_name(m_phase),
        phase_name(phase));
    std::abort();
}

ElementId Window::enter_named_element(std::string const& id)
{
    m_current_anonymous.reset();
    ElementId key = child_id(m_id_stack[m_id_depth - 1].id, id);
    if (m_id_depth == m_id_stack.size())
        m_id_stack.emplace_back();
    auto& inner = m_id_stack[m_id_depth];
    auto const& outer = m_id_stack[m_id_depth - 1];
    inner.id = key;
    inner.path.assign(outer.path);
    if (!inner.path.empty())
        inner.path += '/';
    inner.path += id;
    inner.anonymous = 0;
    ++m_id_depth;
#ifndef NDEBUG
    if (!m_ids_this_frame.insert(key).second)
        std::fprintf(
            stderr, "ui: the element id path \"%s\" is drawn twice in one frame\n", inner.path.c_str());
#endif
    return key;
}

// Written into a buffer the last frame's paths left, if any: the path is listed and dropped each frame.
std::string Window::current_element_path()
{
    auto const& scope = m_id_stack[m_id_depth - 1];
    std::string path;
    if (auto& spare = m_next.spare_paths; !spare.empty()) {
        path = std::move(spare.back());
        spare.pop_back();
    }
    path.assign(scope.path);
    if (m_current_anonymous) {
        char buf[24];
        auto end = std::to_chars(buf, buf + sizeof buf, *m_current_anonymous).ptr;
        path += "/#";
        path.append(buf, end);
    }
    return path;
}

void Window::push_id_scope(ElementId id, std::string path, std::size_t anonymous)
{
    if (m_id_depth == m_id_stack.size())
        m_id_stack.emplace_back();
    m_id_stack[m_id_depth++] = { id, std::move(path), anonymous };
}

void Window::pop_id_scope()
{
    --m_id_depth;
}

std::string Window::id_path_name(ElementId key) const
{
    for (auto const* f : { &m_next, &m_cur })
        for (auto const& e : f->elements)
            if (e.key == key)
                return e.path;
    for (std::size_t i = 0; i < m_id_depth; ++i)
        if (m_id_stack[i].id == key)
            return m_id_stack[i].path;
    char buf[32];
    std::snprintf(buf, sizeof buf, "#%016" PRIx64, key);
    return buf;
}

void Window::push_text_style_now(TextStyleRefinement const& r)
{
    push_text_style(r);
    if (!m_text_refinements.empty())
        refine_text_styles();
}

void Window::refine_text_styles() const
{
    for (auto [r, rem] : m_text_refinements) {
        // Copied in place, then refined: no style moved in after it.
        m_text_styles.push_back(m_text_styles.back());
        m_text_styles.back().refine(*r, rem);
    }
    m_text_refinements.clear();
}

Hitbox Window::insert_hitbox(Bounds bounds, bool occlude, ElementId key)
{
    verify_phase(FramePhase::Prepaint, "insert_hitbox");
    // Ids run on across frames: a cached view's hitboxes keep theirs, and its listeners hold them.
    Hitbox h { m_hitbox_ids++, bounds };
    m_next.hitboxes.push_back({ h, content_mask(), occlude, key });
    return h;
}

void Window::defer_draw(std::shared_ptr<AnyElement> element, Point offset, int priority)
{
    verify_phase(FramePhase::Prepaint, "defer_draw");
    DeferredDraw d { std::move(element), offset, priority, m_engine };
    d.view = current_view();
    if (!m_recordings.empty()) {
        d.record = m_next.deferred.size();
        m_next.deferred.push_back({ priority, d.view, {}, {}, {}, {} });
        d.owners = m_recordings;
    }
    m_deferred.push_back(std::move(d));
}

void Window::record_element_bounds(ElementId key, Bounds b)
{
    verify_phase(FramePhase::Prepaint, "record_element_bounds");
    if (m_next.spare_bounds.assign(m_next.element_bounds, key, b) && m_recording)
        m_recording->bounds.push_back(key);
}

void Window::record_element(ElementId key, std::string path, std::string const& role,
    std::string const& label, Bounds b, std::optional<FocusHandle> const& focus)
{
    verify_phase(FramePhase::Prepaint, "record_element");
    // Listed with its full bounds while any of it shows; scrolled out entirely, not at all.
    if (!b.intersects(content_mask()))
        return;
    detail::ElementRecord r { key, std::move(path), role, label, b, {} };
    if (focus)
        r.focus = focus->weak();
    m_next.elements.push_back(std::move(r));
}

void Window::paint_primitive(Primitive p)
{
    verify_phase(FramePhase::Paint, "a paint service");
    Bounds mask = content_mask();
    if (mask.is_empty())
        return;
    m_scene.push(std::move(p), mask, opacity());
}

// Copied once, into the scene's entry: the box of every element with a background comes through here.
void Window::paint_quad(Quad const& q)
{
    verify_phase(FramePhase::Paint, "a paint service");
    Bounds mask = content_mask();
    if (mask.is_empty())
        return;
    m_scene.push(q, mask, opacity());
}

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

void Window::set_cursor_style(CursorStyle style, Hitbox const& hitbox)
{
    verify_phase(FramePhase::Paint, "set_cursor_style");
    m_next.cursors.push_back({ hitbox.id, style });
}

void Window::register_tooltip(Hitbox const& hitbox, ElementId key, TooltipBuilder build)
{
    verify_phase(FramePhase::Paint, "register_tooltip");
    m_tooltips.add(hitbox.id, key, hitbox.bounds, std::move(build));
}

void Window::add_mouse_listener(
    std::type_index type, std::function<void(void const*, DispatchPhase, Window&, App&)> fn)
{
    verify_phase(FramePhase::Paint, "a mouse listener");
    m_next.mouse_listeners.push_back({ type, std::move(fn) });
}

void Window::on_key_down(std::function<void(KeyDownEvent const&, DispatchPhase, Window&, App&)> fn)
{
    verify_phase(FramePhase::Paint, "on_key_down");
    m_next.nodes[m_node_stack.back()].key_listeners.push_back(std::move(fn));
}

void Window::add_action_listener(std::type_index type, std::function<void(Action const&, Window&, App&)> fn)
{
    verify_phase(FramePhase::Paint, "an action listener");
    m_next.nodes[m_node_stack.back()].actions.emplace_back(type, std::move(fn));
}

void Window::push_dispatch_node(
    std::optional<std::string> context, std::optional<FocusHandle> focus, ElementId element)
{
    verify_phase(FramePhase::Paint, "push_dispatch_node");
    detail::DispatchNode n;
    if (auto& spare = m_next.spare_nodes; !spare.empty()) {
        n = std::move(spare.back());
        spare.pop_back();
    }
    n.element = element;
    if (!m_node_stack.empty())
        n.parent = m_node_stack.back();
    n.context = std::move(context);
    if (focus)
        n.focus = focus->weak();
    m_next.nodes.push_back(std::move(n));
    m_node_stack.push_back(m_next.nodes.size() - 1);
}

void Window::pop_dispatch_node()
{
    m_node_stack.pop_back();
}

void Window::track_focus_hitbox(FocusHandle const& handle, Hitbox const& hitbox, ElementId element)
{
    verify_phase(FramePhase::Paint, "track_focus_hitbox");
    m_next.focus_targets.push_back({ handle.weak(), hitbox.id, element });
}

void Window::handle_input(
    FocusHandle const& focus, Bounds element_bounds, std::shared_ptr<InputHandler> handler)
{
    verify_phase(FramePhase::Paint, "handle_input");
    m_next.inputs.push_back({ focus.weak(), element_bounds, std::move(handler) });
    if (m_recording)
        m_recording->inputs.push_back(m_next.inputs.back());
}

void Window::ime_caret(FocusHandle const& focus, Bounds caret)
{
    verify_phase(FramePhase::Paint, "ime_caret");
    m_next.inputs.push_back({ focus.weak(), caret, nullptr });
    if (m_recording)
        m_recording->inputs.push_back(m_next.inputs.back());
}

void Window::on_hover_change(ElementId key, std::function<void(bool, Window&, App&)> fn)
{
    verify_phase(FramePhase::Paint, "on_hover_change");
    m_next.hover_listeners[key] = std::move(fn);
    if (m_recording)
        m_recording->hover_listeners.push_back(key);
}

void Window::on_drop_files(Hitbox const& hitbox, ElementId key,
    std::function<void(std::vector<std::string> const&, Window&, App&)> fn)
{
    verify_phase(FramePhase::Paint, "on_drop_files");
    m_next.drop_targets.push_back({ hitbox.id, key, std::move(fn) });
}

void Window::mark_hover_styled(ElementId key)
{
    if (m_next.spare_keys.insert(m_next.hover_styled.own, key) && m_recording)
        m_recording->hover_styled.push_back(key);
}
void Window::mark_active_styled(ElementId key)
{
    if (m_next.spare_keys.insert(m_next.active_styled, key) && m_recording)
        m_recording->active_styled.push_back(key);
}

void Window::push_group(std::string const& name, ElementId key)
{
    m_groups.emplace_back(name, key);
    // Bounded: a window drawing very many groups over its life forgets the old ones.
    if (m_group_members.size() > 4096)
        m_group_members.clear();
    auto& members = m_group_members[name];
    if (std::find(members.begin(), members.end(), key) == members.end())
        members.push_back(key);
}

bool Window::group_hovered(std::string const& name, ElementId nearest)
{
    mark_hover_styled(nearest);
    bool hovered = is_hovered_key(nearest);
    if (auto it = m_group_members.find(name); it != m_group_members.end())
        for (auto key : it->second)
            if (key != nearest) {
                mark_hover_styled(key);
                hovered = is_hovered_key(key) || hovered;
            }
    return hovered;
}

std::optional<ElementId> Window::group_key(std::string const& name) const
{
    for (auto it = m_groups.rbegin(); it != m_groups.rend(); ++it)
        if (it->first == name)
            return it->second;
    return std::nullopt;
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

void Window::begin_frame(App& cx)
{
    m_dirty = false;
    m_redraw_requested = false;
    m_timings = {};
    m_timings.start = cx.now();
    m_next.clear();
    m_layout.clear();
    m_layout.set_rem_size(m_rem);
    if (m_id_stack.empty())
        m_id_stack.emplace_back();
    m_id_stack[0] = {};
    m_id_depth = 1;
    m_current_key = 0;
    m_current_anonymous.reset();
#ifndef NDEBUG
    m_ids_this_frame.clear();
#endif
    m_groups.clear();
    TextStyle base;
    base.size = m_rem;
    m_text_styles.assign(1, base);
    m_text_refinements.clear();
    m_text_style_refined.clear();
    m_masks.assign(1, Bounds { {}, viewport_size() });
    m_offsets.clear();
    m_element_offset = {};
    m_opacity.assign(1, 1.f);
    m_deferred.clear();
    m_node_stack.clear();
    m_engine = &m_layout;
    m_view_stack.clear();
    m_recording = nullptr;
    m_recordings.clear();
    m_spare_laid_out.take(m_views_laid_out);
    m_views_reused = m_views_rendered = 0;
    m_dirty_now.swap(m_dirty_views);
    m_dirty_views.clear();
}

// The deferred draws in their order of priority, then the tooltips, after the tree.
void Window::prepaint_overlays(App& cx)
{
    std::stable_sort(m_deferred.begin(), m_deferred.end(),
        [](DeferredDraw const& a, DeferredDraw const& b) { return a.priority < b.priority; });
    for (std::size_t i = 0; i < m_deferred.size(); ++i) {
        auto d = m_deferred[i];
        prepaint_deferred(d, cx);
    }
    m_tooltips.prepaint(*this, cx);
}

// The scene made anew: the tree, the deferred draws above it, the tooltips above all.
void Window::paint_scene(AnyElement& root, App& cx)
{
    std::swap(m_scene, m_last_scene);
    m_scene.clear();
    push_dispatch_node(std::nullopt, std::nullopt);
    if (!root.is_empty())
        root.paint(*this, cx);
    for (std::size_t i = 0; i < m_deferred.size(); ++i)
        paint_deferred(m_deferred[i], cx);
    m_tooltips.paint(*this, cx);
    pop_dispatch_node();
    m_view_stack.clear();
}

void Window::draw(App& cx)
{
    verify_ui_thread("Window::draw");
    VERIFY(m_phase == FramePhase::Idle, "a frame was started inside a frame");
    VERIFY(m_dispatch_depth == 0, "a frame was drawn inside an input handler; ask for one with refresh()");
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    begin_frame(cx);
    Size vp = viewport_size();

    m_phase = FramePhase::Render;
    // The root view is drawn anew every frame; the views it holds may not be.
    m_view_stack.push_back(m_root.entity ? m_root.entity->id : 0);
    // The root's tree is built in an arena of this frame (the cached views' in their own), up to what
    // its prepaint builds.
    ElementArena arena;
    std::optional<ArenaScope> in_arena(std::in_place, &arena);
    AnyElement root = m_root.render ? m_root.render(*this, cx) : AnyElement();
    auto t1 = clock::now();
    m_phase = FramePhase::Layout;
    if (!root.is_empty()) {
        LayoutId id = root.request_layout(*this, cx);
        m_next.root_element = root.key();
        m_layout.compute_layout(id, vp);
    }
    auto t2 = clock::now();
    m_phase = FramePhase::Prepaint;
    if (!root.is_empty())
        root.prepaint(*this, cx);
    in_arena.reset();
    prepaint_overlays(cx);
    auto t3 = clock::now();
    m_phase = FramePhase::Paint;
    paint_scene(root, cx);
    auto t4 = clock::now();
    m_phase = FramePhase::Idle;
    m_platform->present(m_scene);
    auto t5 = clock::now();

    m_timings.render = t1 - t0;
    m_timings.layout = t2 - t1;
    m_timings.prepaint = t3 - t2;
    m_timings.paint = t4 - t3;
    m_timings.present = t5 - t4;
    m_boxes_laid_out = m_layout.boxes_computed();
    for (auto const& r : m_next.views)
        if (r->rendered && r->engine)
            m_boxes_laid_out += r->engine->boxes_computed();
    end_frame(cx);
}

void Window::end_frame(App& cx)
{
    m_cur.swap(m_next);
    // The views not drawn again let their texts go as of the last frame that held them.
    for (auto& r : m_next.views)
        if (r)
            text_system().release_uses(r->log.text, r->log.held);
    m_next.clear();
    prune_watches();
    m_tooltips.end_frame();
    m_deferred.clear();
    text_system().end_frame();
    ++m_frame_count;
    auto damage = m_platform->last_damage();
    m_timings.pixels_drawn = damage.first;
    m_timings.pixels_total = damage.second;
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

namespace {

    Task<void> frame_after(Window* window, Duration d)
    {
        co_await timer(d);
        window->refresh();
    }

} // namespace

void Window::request_animation_frame()
{
    mark_uncacheable();
    if (m_animation_frame.is_valid() && !m_animation_frame.is_ready())
        return;
    m_animation_frame = m_app.spawn(frame_after(this, std::chrono::milliseconds(16)));
}

} // namespace ui
