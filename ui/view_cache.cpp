// Views as elements, and cached views: a view that was not notified since its last frame, whose bounds
// and whatever it read are the same, is drawn from that frame. Its element tree and its own layout engine
// are kept between frames; its hitboxes, listeners, dispatch nodes, focus targets and tooltips are
// copied from the last frame's registries into this one's, its primitives, per-id state and bounds moved
// over, and its text-cache entries kept alive, instead of rendering it again.

#include <ui/window.hpp>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace ui {

namespace {

    // Without make_unique's value-initialization, which clears the whole record before its members'
    // own initializers run.
    std::unique_ptr<detail::ViewRecord> new_record()
    {
        return std::unique_ptr<detail::ViewRecord>(new detail::ViewRecord);
    }

    std::uint64_t mix(std::uint64_t a, std::uint64_t b)
    {
        std::uint64_t h = (a ^ 0x9e3779b97f4a7c15ull) * 0x100000001b3ull;
        h = (h ^ b) * 0x100000001b3ull;
        return (h ^ (h >> 29)) | 1;
    }

} // namespace

void detail::ViewLog::append(ViewLog const& inner)
{
    states.insert(states.end(), inner.states.begin(), inner.states.end());
    bounds.insert(bounds.end(), inner.bounds.begin(), inner.bounds.end());
    hover_styled.insert(hover_styled.end(), inner.hover_styled.begin(), inner.hover_styled.end());
    active_styled.insert(active_styled.end(), inner.active_styled.begin(), inner.active_styled.end());
    hover_listeners.insert(hover_listeners.end(), inner.hover_listeners.begin(), inner.hover_listeners.end());
    deps.insert(deps.end(), inner.deps.begin(), inner.deps.end());
    text.insert(text.end(), inner.text.begin(), inner.text.end());
    views.insert(views.end(), inner.views.begin(), inner.views.end());
    inputs.insert(inputs.end(), inner.inputs.begin(), inner.inputs.end());
    uncacheable |= inner.uncacheable;
}

void detail::ViewLog::clear()
{
    states.clear();
    bounds.clear();
    hover_styled.clear();
    active_styled.clear();
    hover_listeners.clear();
    deps.clear();
    text.clear();
    views.clear();
    inputs.clear();
    uncacheable = false;
    text_unique = 0;
    text_long = 0;
    held = {};
}

void detail::ViewLog::compact_text()
{
    if (text_unique == text.size())
        return;
    auto key = [](TextSystem::Use const& u) {
        return std::tuple(!u.long_text, u.cache, u.hash, u.font_size, u.wrap, u.align);
    };
    std::sort(text.begin(), text.end(), [&](auto const& a, auto const& b) { return key(a) < key(b); });
    text.erase(
        std::unique(text.begin(), text.end(), [&](auto const& a, auto const& b) { return key(a) == key(b); }),
        text.end());
    text_unique = text.size();
    text_long = std::size_t(
        std::find_if(text.begin(), text.end(), [](auto const& u) { return !u.long_text; }) - text.begin());
}

ViewElement::ViewElement(AnyView&& v)
    : m_view(std::move(v))
{
}
ViewElement::ViewElement(ViewElement&&) noexcept = default;
ViewElement::~ViewElement() = default;

LayoutId ViewElement::request_layout(Window& window, App& cx)
{
    return window.layout_view(*this, cx);
}
void ViewElement::prepaint(Bounds bounds, Window& window, App& cx)
{
    window.prepaint_view(*this, bounds, cx);
}
void ViewElement::paint(Bounds, Window& window, App& cx)
{
    window.paint_view(*this, cx);
}

Window::ViewScope::ViewScope(Window& win, EntityId view, detail::ViewLog* log, LayoutEngine* engine)
    : w(win)
    , saved_log(win.m_recording)
    , saved_text(win.text_system().use_log())
    , saved_engine(win.m_engine)
    , recording(log != nullptr)
{
    w.m_view_stack.push_back(view);
    if (log) {
        w.m_recording = log;
        w.m_recordings.push_back(log);
        w.text_system().set_use_log(&log->text);
    }
    if (engine)
        w.m_engine = engine;
}

Window::ViewScope::~ViewScope()
{
    w.m_view_stack.pop_back();
    if (recording)
        w.m_recordings.pop_back();
    w.m_recording = saved_log;
    w.text_system().set_use_log(saved_text);
    w.m_engine = saved_engine;
}

void Window::note_view(ViewElement& v, EntityId view)
{
    if (m_view_stack.empty())
        return;
    m_next.view_parents.push_back({ view, m_view_stack.back() });
    if (!m_recording && !v.m_view.cache_style)
        return;
    if (m_recording)
        m_recording->views.push_back({ view, m_view_stack.back() });
    if (view && v.m_view.watch && !m_watches.contains(view))
        m_watches.emplace(view, v.m_view.watch(m_app, [this, view] { refresh_view(view); }));
}

void Window::prune_watches()
{
    if (m_watches.empty())
        return;
    // Kept with its room: pruned after every frame.
    auto& drawn = m_drawn_views;
    drawn.clear();
    for (auto const& [child, parent] : m_cur.view_parents)
        drawn.push_back(child);
    std::sort(drawn.begin(), drawn.end());
    std::erase_if(
        m_watches, [&](auto const& w) { return !std::binary_search(drawn.begin(), drawn.end(), w.first); });
}

// The views around it take the mark from this one's log at its paint.
void Window::mark_uncacheable()
{
    if (m_recording)
        m_recording->uncacheable = true;
}

void Window::refresh_view(EntityId view)
{
    verify_ui_thread("Window::refresh_view");
    m_dirty = true;
    // The view and every view it was drawn inside, in the last frame and so far in this one.
    std::vector<EntityId> todo { view };
    while (!todo.empty()) {
        EntityId v = todo.back();
        todo.pop_back();
        if (!m_dirty_views.insert(v).second)
            continue;
        for (auto const* f : { &m_cur, &m_next })
            for (auto const& [child, parent] : f->view_parents)
                if (child == v)
                    todo.push_back(parent);
    }
}

void Window::invalidate_views()
{
    ++m_generation;
    refresh();
}

std::uint64_t Window::read_now(detail::Dependency const& d) const
{
    using Kind = detail::Dependency::Kind;
    switch (d.kind) {
    case Kind::Hovered:
        return m_pointer.hovered_keys.contains(d.key);
    case Kind::Active:
        return m_pointer.active_keys.contains(d.key);
    case Kind::DragOver:
        return d.key != 0 && m_pointer.drag_over == d.key;
    case Kind::Focus: {
        auto s = m_focus.lock();
        return s ? s->id : 0;
    }
    case Kind::Viewport: {
        Size size = m_platform->content_size();
        std::uint32_t w, h;
        std::memcpy(&w, &size.width, sizeof w);
        std::memcpy(&h, &size.height, sizeof h);
        return std::uint64_t(w) << 32 | h;
    }
    case Kind::Appearance:
        return std::uint64_t(m_platform->appearance());
    case Kind::Probe:
        return d.probe ? d.probe() : ~d.seen;
    }
    return ~d.seen;
}

bool Window::still_holds(std::vector<detail::Dependency> const& deps) const
{
    for (auto const& d : deps)
        if (read_now(d) != d.seen)
            return false;
    return true;
}

detail::PrepaintMark Window::prepaint_mark() const
{
    return { m_next.hitboxes.size(), m_next.elements.size(), m_next.views.size(), m_next.deferred.size() };
}

detail::PaintMark Window::paint_mark() const
{
    return { m_next.mouse_listeners.size(), m_next.nodes.size(), m_next.focus_targets.size(),
        m_next.cursors.size(), m_next.drop_targets.size(), m_tooltips.added(), m_scene.size() };
}

// Renders the view into its own layout engine (the last frame's, cleared, when it had one).
void Window::render_view(ViewElement& v, detail::ViewRecord& r, App& cx)
{
    if (v.m_last && v.m_last->engine)
        r.engine = std::move(v.m_last->engine);
    if (!r.engine)
        r.engine = std::make_unique<LayoutEngine>();
    r.engine->clear();
    r.engine->set_rem_size(m_rem);
    // Logged again in the last frame's lists, which keep their room: it is read no more once drawn anew.
    if (v.m_last) {
        text_system().release_uses(v.m_last->log.text, v.m_last->log.held);
        r.log = std::move(v.m_last->log);
    }
    r.log.clear();
    r.rendered = true;
    ++m_views_rendered;
    ViewScope scope(*this, r.entity, &r.log, r.engine.get());
    ArenaScope arena(&r.arena);
    r.tree = v.m_view.render ? v.m_view.render(*this, cx) : AnyElement();
    if (r.tree.is_empty())
        r.tree = AnyElement(std::string());
    r.root = r.tree.request_layout(*this, cx);
    // Rendered again as it was, its box keeps the window's layout of it.
    r.version = r.engine->content_hash(r.root);
    if (!r.version)
        r.version = ++m_view_versions << 1;
}

namespace {

    // A cached view's box measured by laying its tree out in its own engine, the text it reads logged
    // in its record.
    MeasureFn measure_of_record(detail::ViewRecord* rec, TextSystem* text)
    {
        return [rec, text](
                   std::optional<float> kw, std::optional<float> kh, AvailableSpace aw, AvailableSpace ah) {
            auto saved = text->use_log();
            text->set_use_log(&rec->log.text);
            Size size = rec->box_engine->measure(rec->box_root, kw ? AvailableSpace::definite(*kw) : aw,
                kh ? AvailableSpace::definite(*kh) : ah);
            text->set_use_log(saved);
            return size;
        };
    }

    MinWidthFn min_width_of_record(detail::ViewRecord* rec, TextSystem* text)
    {
        return [rec, text] {
            auto saved = text->use_log();
            text->set_use_log(&rec->log.text);
            float w = rec->box_engine->min_content_width(rec->box_root);
            text->set_use_log(saved);
            return w;
        };
    }

} // namespace

// The view's record of the last frame, and whether it still holds: nothing the view read changed since.
bool Window::clean_since_last(ViewElement& v, EntityId id)
{
    v.m_last = nullptr;
    if (auto it = m_cur.view_index.find(id); it != m_cur.view_index.end()) {
        v.m_last = m_cur.views[it->second].get();
        v.m_last_index = it->second;
    }
    auto const* last = v.m_last;
    return last && last->engine && !last->tree.is_empty() && !last->log.uncacheable
        && !m_dirty_now.contains(id) && !m_dirty_views.contains(id) && last->generation == m_generation
        && last->rem == m_rem && last->text_style == text_style() && still_holds(last->log.deps);
}

LayoutId Window::layout_view(ViewElement& v, App& cx)
{
    EntityId id = v.m_view.entity ? v.m_view.entity->id : 0;
    note_view(v, id);
    // Drawn anew every frame: an uncached view, and a second element of one cached view in a frame.
    v.m_cached = v.m_view.cache_style && id != 0 && m_spare_laid_out.insert(m_views_laid_out, id);
    if (!v.m_cached) {
        ViewScope scope(*this, id, nullptr, nullptr);
        v.m_child = v.m_view.render ? v.m_view.render(*this, cx) : AnyElement();
        if (v.m_child.is_empty())
            return request_layout({}, {});
        return v.m_child.request_layout(*this, cx);
    }

    auto& idscope = m_id_stack[m_id_depth - 1];
    v.m_scope = idscope.id;
    v.m_scope_path = idscope.path;
    v.m_clean = clean_since_last(v, id);
    auto const* last = v.m_last;

    // A clean view goes on in its last frame's record, which its prepaint moves into this frame; a view
    // drawn anew gets a record of its own.
    if (!v.m_clean) {
        v.m_record = new_record();
        v.m_record->entity = id;
        v.m_record->rem = m_rem;
        v.m_record->text_style = text_style();
        v.m_record->generation = m_generation;
    }
    auto& r = v.m_clean ? *v.m_last : *v.m_record;
    r.anonymous_before = idscope.anonymous;
    if (v.m_clean) {
        // Its ids are drawn as they were: the anonymous ones it numbered are skipped over.
        idscope.anonymous += last->anonymous_used;
        r.box_engine = last->engine.get();
        r.box_root = last->root;
    } else {
        render_view(v, r, cx);
        r.anonymous_used = m_id_stack[m_id_depth - 1].anonymous - r.anonymous_before;
        r.box_engine = r.engine.get();
        r.box_root = r.root;
    }
    // A box of the given style measured by laying the view's tree out as a root of its own engine; its
    // measurements are the window engine's to keep while the view's version stays. The record stays where
    // it is while the tree is kept: the measures reach it through one pointer, held in place.
    MeasureFn measure = measure_of_record(&r, &text_system());
    // The automatic minimum of the view in a row reads its width alone: found so, no text in it is wrapped
    // at its widest word only to measure a height nobody reads.
    MinWidthFn min_width;
    if (!v.m_clean)
        r.answers_min_width = r.box_engine->answers_min_width(r.box_root);
    if (r.answers_min_width)
        min_width = min_width_of_record(&r, &text_system());
    // Drawn anew with a box that measures as before, it leaves the layout around it as it was.
    std::uint64_t last_content = last ? last->layout_content : 0;
    LayoutId box = m_engine->request_boundary_layout(*v.m_view.cache_style, std::move(measure),
        v.m_clean ? last_content : mix(id, r.version), last_content, std::move(min_width));
    r.layout_content = m_engine->boundary_content(box);
    return box;
}

namespace {

    // The last frame's entry of each key moved into this frame's, its node with it (no entry made and freed
    // each frame): kept where this frame has one already, or put in its place (replace).
    template<typename Map, typename Keys>
    void move_entries(Map& from, Map& to, Keys const& keys, bool replace)
    {
        for (auto k : keys) {
            auto node = from.extract(k);
            if (node.empty())
                continue;
            auto put = to.insert(std::move(node));
            if (!put.inserted && replace)
                put.position->second = std::move(put.node.mapped());
        }
    }

    template<typename Set, typename Keys>
    void move_keys(Set& from, Set& to, detail::SpareNodes<Set>& spare, Keys const& keys)
    {
        for (auto k : keys)
            if (auto node = from.extract(k); !node.empty())
                to.insert(std::move(node));
            else
                spare.insert(to, k);
    }

} // namespace

void Window::carry_log(detail::ViewLog& log)
{
    move_entries(m_cur.states, m_next.states, log.states, false);
    move_entries(m_cur.element_bounds, m_next.element_bounds, log.bounds, true);
    if (!log.hover_styled.empty())
        m_next.hover_styled.carried.push_back(&log.hover_styled);
    move_keys(m_cur.active_styled, m_next.active_styled, m_next.spare_keys, log.active_styled);
    move_entries(m_cur.hover_listeners, m_next.hover_listeners, log.hover_listeners, true);
    m_next.view_parents.insert(m_next.view_parents.end(), log.views.begin(), log.views.end());
    text_system().hold_uses(log.text, log.text_long, log.held);
}

// What the view's last prepaint registered, in order: hitboxes (their ids kept), listed elements, the
// records of the cached views inside it, moved along with their places in the frame, and its deferred
// draws, queued again as replays.
void Window::carry_prepaint(detail::PrepaintMark const& b, detail::PrepaintMark const& e)
{
    auto now = prepaint_mark();
    for (auto i = b.hitboxes; i < e.hitboxes; ++i)
        m_next.hitboxes.push_back(m_cur.hitboxes[i]);
    for (auto i = b.elements; i < e.elements; ++i)
        m_next.elements.push_back(std::move(m_cur.elements[i]));
    for (auto i = b.views; i < e.views; ++i) {
        auto& inner = m_cur.views[i];
        // Taken on by the same view drawn elsewhere in this frame: this place keeps an empty record, which
        // is drawn anew when it comes to be drawn.
        if (!inner)
            inner = new_record();
        auto shift = [&](detail::PrepaintMark& m) {
            m.hitboxes = m.hitboxes - b.hitboxes + now.hitboxes;
            m.elements = m.elements - b.elements + now.elements;
            m.views = m.views - b.views + now.views;
        };
        shift(inner->prepaint_begin);
        shift(inner->prepaint_end);
        inner->rendered = false;
        m_next.spare_views.assign(m_next.view_index, inner->entity, m_next.views.size());
        m_next.views.push_back(std::move(inner));
        ++m_views_reused;
    }
    for (auto i = b.deferred; i < e.deferred; ++i) {
        auto const& last = m_cur.deferred[i];
        DeferredDraw d { nullptr, {}, last.priority, nullptr };
        d.record = m_next.deferred.size();
        d.replay = i;
        d.view = last.view;
        m_next.deferred.push_back(last);
        m_deferred.push_back(std::move(d));
    }
}

// What its last paint registered, in order: the dispatch nodes hung under the node it paints in now,
// listeners, focus targets, cursors, drop targets, tooltips and primitives (at the opacity it paints at
// now). The records of the views inside it, moved at prepaint, take their new places.
void Window::carry_paint(detail::PaintMark const& b, detail::PaintMark const& e, float factor,
    std::size_t views_begin, std::size_t views_end)
{
    auto now = paint_mark();
    for (auto i = b.mouse_listeners; i < e.mouse_listeners; ++i)
        m_next.mouse_listeners.push_back(std::move(m_cur.mouse_listeners[i]));
    std::optional<std::size_t> outer;
    if (!m_node_stack.empty())
        outer = m_node_stack.back();
    for (auto i = b.nodes; i < e.nodes; ++i) {
        auto node = std::move(m_cur.nodes[i]);
        if (node.parent && *node.parent >= b.nodes && *node.parent < e.nodes)
            node.parent = *node.parent - b.nodes + now.nodes;
        else
            node.parent = outer;
        m_next.nodes.push_back(std::move(node));
    }
    for (auto i = b.focus_targets; i < e.focus_targets; ++i)
        m_next.focus_targets.push_back(m_cur.focus_targets[i]);
    for (auto i = b.cursors; i < e.cursors; ++i)
        m_next.cursors.push_back(m_cur.cursors[i]);
    for (auto i = b.drop_targets; i < e.drop_targets; ++i)
        m_next.drop_targets.push_back(std::move(m_cur.drop_targets[i]));
    m_tooltips.carry(b.tooltips, e.tooltips);
    m_scene.carry(m_last_scene, b.scene, e.scene, factor);
    for (auto i = views_begin; i < views_end; ++i) {
        auto& m = *m_next.views[i];
        auto shift = [&](detail::PaintMark& p) {
            p.mouse_listeners = p.mouse_listeners - b.mouse_listeners + now.mouse_listeners;
            p.nodes = p.nodes - b.nodes + now.nodes;
            p.focus_targets = p.focus_targets - b.focus_targets + now.focus_targets;
            p.cursors = p.cursors - b.cursors + now.cursors;
            p.drop_targets = p.drop_targets - b.drop_targets + now.drop_targets;
            p.tooltips = p.tooltips - b.tooltips + now.tooltips;
            p.scene = p.scene - b.scene + now.scene;
        };
        shift(m.paint_begin);
        shift(m.paint_end);
    }
}

void Window::prepaint_view(ViewElement& v, Bounds bounds, App& cx)
{
    EntityId id = v.m_view.entity ? v.m_view.entity->id : 0;
    if (!v.m_cached) {
        ViewScope scope(*this, id, nullptr, nullptr);
        if (!v.m_child.is_empty())
            v.m_child.prepaint(*this, cx);
        return;
    }
    auto* last = v.m_last;
    // Carried already (in a view around it drawn from the last frame, and drawn again here): drawn anew.
    v.m_reused
        = v.m_clean && m_cur.views[v.m_last_index] && last->bounds == bounds && last->mask == content_mask();
    if (v.m_clean && !v.m_reused) {
        // Laid out from its last frame, but drawn elsewhere now: rendered here, in its own ids' scope,
        // into a record of its own.
        v.m_record = new_record();
        auto& fresh = *v.m_record;
        fresh.entity = id;
        fresh.rem = last->rem;
        fresh.text_style = last->text_style;
        fresh.generation = last->generation;
        fresh.anonymous_before = last->anonymous_before;
        fresh.anonymous_used = last->anonymous_used;
        fresh.layout_content = last->layout_content;
        push_id_scope(v.m_scope, v.m_scope_path, fresh.anonymous_before);
        render_view(v, fresh, cx);
        pop_id_scope();
    }
    v.m_index = m_next.views.size();
    m_next.spare_views.assign(m_next.view_index, id, v.m_index);
    m_next.views.push_back(v.m_reused ? std::move(m_cur.views[v.m_last_index]) : std::move(v.m_record));
    auto& r = *m_next.views.back();
    if (v.m_reused) {
        ++m_views_reused;
        r.rendered = false;
        // The log moves on with the view, with what measuring it for the window's layout logged this
        // frame.
        r.log.compact_text();
        carry_log(r.log);
        auto const last_begin = r.prepaint_begin, last_end = r.prepaint_end;
        r.prepaint_begin = prepaint_mark();
        carry_prepaint(last_begin, last_end);
        r.prepaint_end = prepaint_mark();
        return;
    }
    r.bounds = bounds;
    r.mask = content_mask();
    ViewScope scope(*this, id, &r.log, r.engine.get());
    r.engine->compute_layout(r.root, AvailableSpace::definite(bounds.size.width),
        AvailableSpace::definite(bounds.size.height), bounds.origin - m_element_offset);
    r.prepaint_begin = prepaint_mark();
    {
        // What its prepaint builds (a list's rows) is the tree's.
        ArenaScope arena(&r.arena);
        r.tree.prepaint(*this, cx);
    }
    r.prepaint_end = prepaint_mark();
}

void Window::paint_view(ViewElement& v, App& cx)
{
    EntityId id = v.m_view.entity ? v.m_view.entity->id : 0;
    if (!v.m_cached) {
        ViewScope scope(*this, id, nullptr, nullptr);
        if (!v.m_child.is_empty())
            v.m_child.paint(*this, cx);
        return;
    }
    auto& r = *m_next.views[v.m_index];
    if (v.m_reused) {
        auto const last_begin = r.paint_begin, last_end = r.paint_end;
        float const last_opacity = r.opacity;
        r.opacity = opacity();
        r.paint_begin = paint_mark();
        carry_paint(last_begin, last_end, last_opacity > 0 ? r.opacity / last_opacity : 1,
            r.prepaint_begin.views, r.prepaint_end.views);
        r.paint_end = paint_mark();
        m_next.inputs.insert(m_next.inputs.end(), r.log.inputs.begin(), r.log.inputs.end());
    } else {
        r.opacity = opacity();
        // Primitives painted invisible cannot be brought back to an opacity by scaling.
        if (r.opacity <= 0)
            r.log.uncacheable = true;
        ViewScope scope(*this, id, &r.log, r.engine.get());
        r.paint_begin = paint_mark();
        r.tree.paint(*this, cx);
        r.paint_end = paint_mark();
    }
    if (m_recording)
        m_recording->append(r.log);
}

// A deferred draw of a cached view drawn anew records its stretch of the frame; what it touches goes to
// the views it was queued in: at prepaint to the innermost, which hands it on at its paint, at paint
// (after every view's own) to each of them.
void Window::prepaint_deferred(DeferredDraw& d, App& cx)
{
    if (d.replay) {
        auto const& last = m_cur.deferred[*d.replay];
        auto& r = m_next.deferred[*d.record];
        r.prepaint_begin = prepaint_mark();
        carry_prepaint(last.prepaint_begin, last.prepaint_end);
        r.prepaint_end = prepaint_mark();
        return;
    }
    push_element_offset(d.offset);
    {
        ViewScope scope(*this, d.view, d.owners.empty() ? nullptr : d.owners.back(), d.engine);
        if (d.record)
            m_next.deferred[*d.record].prepaint_begin = prepaint_mark();
        d.element->prepaint(*this, cx);
        if (d.record)
            m_next.deferred[*d.record].prepaint_end = prepaint_mark();
    }
    pop_element_offset();
}

void Window::paint_deferred(DeferredDraw& d, App& cx)
{
    if (d.replay) {
        auto const& last = m_cur.deferred[*d.replay];
        auto& r = m_next.deferred[*d.record];
        r.paint_begin = paint_mark();
        carry_paint(last.paint_begin, last.paint_end, 1, r.prepaint_begin.views, r.prepaint_end.views);
        r.paint_end = paint_mark();
        return;
    }
    detail::ViewLog log;
    {
        ViewScope scope(*this, d.view, d.record ? &log : nullptr, d.engine);
        if (d.record)
            m_next.deferred[*d.record].paint_begin = paint_mark();
        d.element->paint(*this, cx);
        if (d.record)
            m_next.deferred[*d.record].paint_end = paint_mark();
    }
    for (auto* owner : d.owners)
        owner->append(log);
}

} // namespace ui
