// The per-frame focus steps of the root view and the navigation commands.

#include <app/keys/focus.hpp>

#include <app/core/reply.hpp>
#include <app/model/window_state.hpp>

#include <ui/window.hpp>

#include <utility>

namespace keys {

void frame_start(Services& s, ui::Window& window, bool dialog_open)
{
    // Nothing under a dialog keeps the keyboard: while one is open, a control behind the last
    // frame's topmost dialog that holds the focus hands it to the dialog's first control, else to
    // the root.
    if (dialog_open && s.a11y().layered() && !s.pending_focus())
        if (auto id = s.a11y().focused_id(window.focused()); id && s.a11y().behind_layer(*id)) {
            auto order = s.a11y().tab_order();
            if (order.empty())
                window.focus(s.focus_handle());
            else
                s.pending_focus() = order.front();
        }
    s.a11y().prune();
    if (auto id = std::exchange(s.pending_focus(), std::nullopt)) {
        if (auto handle = s.a11y().handle(*id))
            window.focus(*handle);
        else if (!std::exchange(s.pending_focus_waited(), true)) {
            // A control the press brings, drawn in this frame: focused in the next.
            s.pending_focus() = std::move(id);
            window.refresh();
        }
    }
}

void track_focus(Services& s, std::optional<ui::FocusHandle> const& composer, ui::Window& window)
{
    auto focused = window.focused();
    auto id = s.a11y().focused_id(focused);
    if (!id && focused && composer && *composer == *focused)
        id = "composer";
    s.note_focus(std::move(id));
}

base::json::Value move_focus(Services& s, a11y::Direction direction, ui::Window& window)
{
    // The ring shows from now on, whether or not anything can take focus.
    s.a11y().set_show_ring(true);
    auto order = s.a11y().tab_order();
    auto next = a11y::step(order, s.window_state().focus().id, direction);
    if (!next)
        return err("nothing can take focus");
    // The order is the last frame's, so the control's handle is known: the focus lands at once, and a
    // key that follows before the next frame goes to it, not to the control left.
    if (auto handle = s.a11y().handle(*next)) {
        window.focus(*handle);
        s.note_focus(std::move(*next));
    } else {
        s.focus_control(std::move(*next));
    }
    window.refresh();
    return ok();
}

}
