/*
 * Gathers the controls placed in a frame and answers keyboard navigation from them. A frame runs
 * from one prune to the next: focus, adopt, place and place_run append placements, while the
 * canvas callbacks made by probe append records to a shared buffer, which commit or publish moves
 * into the published list under its lock. Placements stay readable after drawing, so tab_order,
 * handle and back also work between frames. They point into m_handles, so prune reads them before
 * it erases a handle, and clears them last.
 */
#include <app/core/a11y.hpp>

#include <ui/window.hpp>

#include <algorithm>
#include <set>
#include <utility>

namespace a11y {

namespace {

    // Absolute with zero insets, so the canvas covers its parent's box without pushing siblings
    // about; the bounds its callbacks get are therefore the labelled control's.
    ui::AnyElement filling(ui::Canvas c)
    {
        ui::LayoutStyle fill;
        fill.position = ui::Position::Absolute;
        fill.inset = ui::Edges<ui::Length>::all(ui::px(0));
        fill.width = ui::percent(100);
        fill.height = ui::percent(100);
        c.style(fill);
        return ui::AnyElement(std::move(c));
    }

    // Overlapping on both axes, touching not counted.
    bool overlaps(ui::Bounds b, ui::Bounds mask)
    {
        return b.right() > mask.left() && b.left() < mask.right() && b.bottom() > mask.top()
            && b.top() < mask.bottom();
    }

    // Swaps the frame's records in only when they differ, so a steady window does not churn the list.
    void publish_frame(std::vector<ElementInfo>& frame, Shared<std::vector<ElementInfo>>& published)
    {
        // Taken out before the lock to keep the locked part short. The clear matters because a
        // moved-from vector has no promised contents, and the next frame appends to this same
        // buffer.
        std::vector<ElementInfo> next = std::move(frame);
        frame.clear();
        std::lock_guard lock(published.mutex);
        if (published.value != next)
            published.value = std::move(next);
    }

}

A11y::A11y(Published published)
    : m_published(std::move(published))
{
}

ui::FocusHandle A11y::focus(std::string_view id, std::uint32_t order)
{
    auto it = m_handles.find(id);
    if (it == m_handles.end())
        it = m_handles.emplace(std::string(id), Held { ui::FocusHandle::create() }).first;
    // The key's view and the value's address go into the placement. Both survive later insertions,
    // since a rehash of an unordered_map does not move its nodes.
    record(it->first, order, &it->second);
    return it->second.handle;
}

void A11y::adopt(std::string_view id, std::uint32_t order, ui::FocusHandle handle)
{
    // An existing entry has its handle replaced in place, so placements already pointing at that
    // node see the new handle.
    auto it = m_handles.find(id);
    if (it != m_handles.end())
        it->second.handle = std::move(handle);
    else
        it = m_handles.emplace(std::string(id), Held { std::move(handle) }).first;
    record(it->first, order, &it->second);
}

void A11y::place(std::string_view id, std::uint32_t order)
{
    // An id without a handle is copied into m_unheld, a deque because appending to it leaves
    // earlier strings where they are; in a vector, growth could leave the placements' views
    // dangling.
    auto it = m_handles.find(id);
    if (it != m_handles.end())
        record(it->first, order, &it->second);
    else
        record(m_unheld.emplace_back(id), order, nullptr);
}

void A11y::place_run(std::shared_ptr<std::vector<std::string> const> ids, std::uint32_t order,
    std::vector<std::string> skipped)
{
    // A null list places nothing. The current placement count serves as the run's sequence, which
    // settles ties with single controls of equal order and rank.
    if (ids)
        m_runs.push_back({ std::move(ids), order, m_placed.size(), m_layer, std::move(skipped) });
}

std::unordered_map<std::string_view, std::size_t> const& A11y::index_of(Run const& run) const
{
    // Lists are matched by pointer, not by content. The index shares ownership of the list because
    // its keys are views into those strings. The returned reference holds only until another index
    // is added, which may move the vector's elements.
    for (auto const& index : m_indexes)
        if (index.ids == run.ids)
            return index.rows;
    auto& index = m_indexes.emplace_back(Index { run.ids, {} });
    index.rows.reserve(run.ids->size());
    // Empty ids get no entry, and a duplicate id keeps its first row, as emplace does not
    // overwrite.
    for (std::size_t i = 0; i < run.ids->size(); ++i)
        if (!(*run.ids)[i].empty())
            index.rows.emplace((*run.ids)[i], i);
    return index.rows;
}

// A run that skips the id does not end the search: a later run may still hold it. The pointer is
// into m_runs, so placing another run or pruning invalidates it.
A11y::Run const* A11y::run_of(std::string_view id) const
{
    for (auto const& run : m_runs)
        if (index_of(run).contains(id)
            && std::find(run.skipped.begin(), run.skipped.end(), id) == run.skipped.end())
            return &run;
    return nullptr;
}

void A11y::record(std::string_view id, std::uint32_t order, Held* held)
{
    m_placed.push_back({ order, m_rank, m_placed.size(), id, m_layer, held });
}

void A11y::begin_layer()
{
    // Numbers count up from 1 within a frame, leaving 0 for the window. Layers do not nest:
    // end_layer returns to 0, not to an enclosing layer.
    m_layer = ++m_layers;
}

bool A11y::behind_layer(std::string_view id) const
{
    bool behind = false;
    for (auto const& p : m_placed)
        if (p.id == id) {
            if (p.layer == m_top_layer)
                return false;
            behind = true;
        }
    if (auto const* run = run_of(id)) {
        if (run->layer == m_top_layer)
            return false;
        behind = true;
    }
    return m_top_layer != 0 && behind;
}

void A11y::end_layer(bool drawn)
{
    if (drawn)
        m_top_layer = m_layer;
    else {
        // Drops only the placements; handles made for them stay in m_handles until the next prune.
        std::erase_if(m_placed, [&](Placed const& p) { return p.layer == m_layer; });
        std::erase_if(m_runs, [&](Run const& r) { return r.layer == m_layer; });
    }
    m_layer = 0;
}

std::optional<std::string> A11y::focused_id(std::optional<ui::FocusHandle> const& focused) const
{
    if (!focused)
        return std::nullopt;
    for (auto const& [id, held] : m_handles)
        if (held.handle == *focused)
            return id;
    return std::nullopt;
}

std::optional<ui::FocusHandle> A11y::handle(std::string_view id) const
{
    if (auto it = m_handles.find(id); it != m_handles.end())
        return it->second.handle;
    if (!run_of(id))
        return std::nullopt;
    // Only a run's row gets a handle made here; other unknown ids yield none. The entry has no
    // placement, so prune keeps it through run_of.
    return m_handles.emplace(std::string(id), Held { ui::FocusHandle::create() }).first->second.handle;
}

std::optional<Return> A11y::keep(
    std::optional<std::string>& pending, std::optional<ui::FocusHandle> focused) const
{
    // The exchange empties the pending request as it is read. Braced initialisers run left to
    // right, so the handle is looked up before the id is moved away.
    if (auto id = std::exchange(pending, std::nullopt))
        return Return { handle(*id), std::move(*id) };
    if (!focused)
        return std::nullopt;
    auto id = focused_id(focused);
    return Return { std::move(focused), std::move(id) };
}

std::optional<ui::FocusHandle> A11y::back(Return const& kept) const
{
    // Without an id, the kept handle is all there is to go by. With one, that handle is never
    // used, even when the search below finds nothing.
    if (!kept.id)
        return kept.handle;
    // The last frame's placements, which the next prune keeps: a handle only a frame before it
    // registered is about to go.
    for (auto const& p : m_placed)
        if (p.held && p.id == *kept.id)
            return p.held->handle;
    // A list's row, drawn or not.
    if (run_of(*kept.id))
        return handle(*kept.id);
    return std::nullopt;
}

ui::AnyElement A11y::probe(std::string id, std::string_view role, std::string label,
    std::optional<ui::FocusHandle> focus, ui::Hsla ring_color) const
{
    auto info = std::make_shared<ElementInfo>(
        ElementInfo { std::move(id), std::string(role), std::move(label), {} });
    // The callbacks share the buffer and the ring flag by pointer, not through this object. The
    // flag is read at paint time, so a change made after the probe was built still counts.
    return filling(ui::canvas(
        [info, frame = m_frame](ui::Bounds b, ui::Window& w, ui::App&) {
            // Controls wholly out of view are not listed; a half-visible one keeps its full bounds.
            if (!overlaps(b, w.content_mask()))
                return;
            info->bounds = { b.left(), b.top(), b.size.width, b.size.height };
            frame->push_back(*info);
        },
        [focus = std::move(focus), ring = m_ring, ring_color](ui::Bounds b, ui::Window& w, ui::App&) {
            if (!*ring || !focus || !focus->is_focused(w))
                return;
            // Grown by 2 on each side: a 100 by 20 control at (10, 10) gets a 104 by 24 ring at
            // (8, 8).
            ui::Quad quad { { { b.left() - 2, b.top() - 2 }, { b.size.width + 4, b.size.height + 4 } },
                ui::transparent(), ui::Edges<float>::all(2), ring_color, ui::BorderStyle::Solid,
                ui::Corners<float>::all(6) };
            w.paint_quad(quad);
        }));
}

void A11y::publish() const
{
    publish_frame(*m_frame, *m_published);
}

ui::AnyElement A11y::commit() const
{
    return filling(ui::canvas([frame = m_frame, published = m_published](
                                  ui::Bounds, ui::Window&, ui::App&) { publish_frame(*frame, *published); },
        nullptr));
}

void A11y::prune()
{
    // Marked through the placements themselves: a list of thousands of rows costs no look-up by id.
    for (auto const& p : m_placed)
        if (p.held)
            p.held->kept = true;
    // A list's rows keep theirs while the list was placed: only the few rows that have one are
    // looked up.
    std::erase_if(m_handles,
        [&](auto const& entry) { return !std::exchange(entry.second.kept, false) && !run_of(entry.first); });
    // Indexes go after the handles, since run_of above uses them and may build one, and before
    // m_runs is cleared, or none would be found in use.
    std::erase_if(m_indexes, [&](Index const& index) {
        return std::none_of(m_runs.begin(), m_runs.end(), [&](Run const& r) { return r.ids == index.ids; });
    });
    m_placed.clear();
    m_runs.clear();
    m_unheld.clear();
    m_rank = 0;
    m_layer = m_layers = m_top_layer = 0;
}

std::vector<std::string> A11y::tab_order() const
{
    auto placed = m_placed;
    for (auto const& run : m_runs)
        for (std::size_t i = 0; i < run.ids->size(); ++i) {
            auto const& id = (*run.ids)[i];
            // Rank is the row's position in the full list, so gaps are harmless: for "a", "", "c"
            // the ranks are 1 and 3. A control of the same order with rank 0 comes before them.
            if (!id.empty() && std::find(run.skipped.begin(), run.skipped.end(), id) == run.skipped.end())
                placed.push_back({ run.order, i + 1, run.sequence, id, run.layer, nullptr });
        }
    // Filtered before duplicates are dropped, so an id placed both in the window and in the dialog
    // keeps its dialog place.
    if (m_top_layer != 0)
        std::erase_if(placed, [&](Placed const& p) { return p.layer != m_top_layer; });
    std::stable_sort(placed.begin(), placed.end(), [](Placed const& a, Placed const& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.rank != b.rank ? a.rank < b.rank : a.sequence < b.sequence;
    });
    std::vector<std::string> out;
    std::set<std::string_view> seen;
    for (auto const& p : placed)
        if (seen.insert(p.id).second)
            out.emplace_back(p.id);
    return out;
}

std::optional<std::string> step(
    std::span<std::string const> order, std::optional<std::string> const& current, Direction direction)
{
    if (order.empty())
        return std::nullopt;
    bool forward = direction == Direction::forward;
    auto at = current ? std::find(order.begin(), order.end(), *current) : order.end();
    if (at == order.end())
        return forward ? order.front() : order.back();
    auto p = static_cast<std::size_t>(at - order.begin());
    auto n = order.size();
    // Adding n before subtracting keeps the unsigned value from wrapping below zero: with n = 3,
    // backward from 0 gives (0 + 3 - 1) % 3 = 2, and forward from 2 gives 0.
    return order[forward ? (p + 1) % n : (p + n - 1) % n];
}

}
