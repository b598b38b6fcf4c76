/*
 * Runs focus-in and focus-out callbacks when the focus holder differs between two frames.
 * Subscribing appends to a shared list; after_frame compares the new holder with the stored one.
 */
#include <ui/focus_watch.hpp>

#include <algorithm>

namespace ui {

Subscription FocusWatch::add(FocusHandle const& handle, Kind kind, Fn fn)
{
    auto id = m_next++;
    // Weakly: a subscription must not keep its handle alive.
    m_listeners->push_back({ id, handle.weak(), kind, std::move(fn) });
    std::weak_ptr<Listeners> weak = m_listeners;
    // Holds the list weakly, so a subscription that outlives the watch finds nothing to erase.
    return Subscription([weak, id] {
        if (auto list = weak.lock())
            std::erase_if(*list, [id](Listener const& l) { return l.id == id; });
    });
}

void FocusWatch::after_frame(std::weak_ptr<detail::FocusState> const& holder, Window& window, App& cx)
{
    auto old = m_holder.lock();
    auto now = holder.lock();
    m_holder = holder;
    if (old == now)
        return;
    // A copy: listeners may subscribe or unsubscribe while they run.
    auto listeners = *m_listeners;
    // Checks the live list, so a listener removed by an earlier callback is skipped although the
    // copy still has it.
    auto alive = [&](std::uint64_t id) {
        return std::any_of(
            m_listeners->begin(), m_listeners->end(), [id](Listener const& l) { return l.id == id; });
    };
    // Out listeners run before In listeners.
    for (auto const& l : listeners)
        if (l.kind == Kind::Out && old && l.handle.lock() == old && alive(l.id))
            l.fn(window, cx);
    for (auto const& l : listeners)
        if (l.kind == Kind::In && now && l.handle.lock() == now && alive(l.id))
            l.fn(window, cx);
}

} // namespace ui
