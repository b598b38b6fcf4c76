/*
 * Tracks which dialogs are open and moves the focus into and out of overlays. Opening or closing
 * only records a request in the overlay's slot; take_request later empties that slot, and serve
 * acts on the window. The focus to give back waits in a parallel slot from the open step to the
 * close step, unless hand_over moves it to the replacing overlay.
 */
#include <app/core/overlays.hpp>

#include <ui/window.hpp>

#include <algorithm>
#include <utility>

namespace overlays {

namespace {

    // Takes a dialog out of the stack; false when it was not in it.
    bool take_out(std::vector<Overlay>& stack, Overlay which)
    {
        auto at = std::ranges::find(stack, which);
        if (at == stack.end())
            return false;
        stack.erase(at);
        return true;
    }

}

bool Open::is_open(Overlay which) const
{
    return std::ranges::find(m_stack, which) != m_stack.end();
}

void Open::open(Overlay which)
{
    show(which);
    m_requests[slot(which)] = FocusRequest::open;
}

void Open::show(Overlay which)
{
    if (!is_open(which))
        m_stack.push_back(which);
}

bool Open::close(Overlay which)
{
    if (!take_out(m_stack, which))
        return false;
    // Overwrites an open request not yet served, so a dialog opened and closed between two frames
    // never takes the focus.
    m_requests[slot(which)] = FocusRequest::close;
    return true;
}

bool Open::drop(Overlay which)
{
    if (!take_out(m_stack, which))
        return false;
    // The kept focus stays in its slot, so hand_over can still pass it on after the drop.
    m_requests[slot(which)] = FocusRequest::none;
    return true;
}

void Open::note_open(Overlay which, bool open)
{
    // The first open sighting fixes the turn: overlays seen as A, B get 1 and 2, and A closed and
    // reopened gets 3, above B.
    auto& turn = m_turns[slot(which)];
    if (!open)
        turn = 0;
    else if (turn == 0)
        turn = ++m_turn;
}

bool Open::close_popover(Popover which)
{
    // Without the test for none, closing none while nothing is open would match and return true.
    if (which == Popover::none || m_popover != which)
        return false;
    m_popover = Popover::none;
    return true;
}

FocusRequest Open::take_request(Overlay which)
{
    return std::exchange(m_requests[slot(which)], FocusRequest::none);
}

std::optional<a11y::Return> Open::take_return(Overlay which)
{
    // Cleared along with the focus, or the next open step would skip keeping a new one.
    m_handed[slot(which)] = false;
    return std::exchange(m_returns[slot(which)], std::nullopt);
}

void Open::hand_over(Overlay replaced, Overlay by)
{
    m_requests[slot(replaced)] = FocusRequest::none;
    auto back = take_return(replaced);
    if (!back)
        return;
    m_returns[slot(by)] = std::move(back);
    m_handed[slot(by)] = true;
}

void Open::serve(Overlay which, FocusRequest request, std::optional<ui::FocusHandle> const& target,
    ui::FocusHandle const& fallback, ui::Window& window, a11y::A11y const& registry,
    std::optional<std::string>& pending)
{
    if (request == FocusRequest::close) {
        auto kept = take_return(which);
        auto back = kept ? registry.back(*kept) : std::nullopt;
        window.focus(back ? *back : fallback);
        return;
    }
    if (request != FocusRequest::open || !target)
        return; // an overlay without a handle of its own yet
    // Already in: what had the focus before it is still the one to give back; so is a focus handed
    // over by the overlay it replaced.
    bool handed = std::exchange(m_handed[slot(which)], false);
    // Must come before the focus moves, or the overlay would keep its own target as the place to
    // return to.
    if (!handed && !target->is_focused(window))
        m_returns[slot(which)] = registry.keep(pending, window.focused());
    window.focus(*target);
}

}
