// The per-frame focus steps of the root view and the navigation commands.

#include <app/core/reply.hpp>
#include <app/shell/root.hpp>

#include <app/widgets/text_field.hpp>

#include <ui/window.hpp>

void Root::a11y_frame_start(ui::Window& window)
{
    a11y.prune();
    if (auto id = std::exchange(pending_focus, std::nullopt))
        if (auto handle = a11y.handle(*id))
            window.focus(*handle);
}

void Root::a11y_track_focus(ui::Window& window, RootCx& cx)
{
    auto focused = window.focused();
    auto id = a11y.focused_id(focused);
    if (!id && focused && composer) {
        // The composer's field owns its handle, which may not be adopted yet.
        if (composer->read(cx.app()).focus_handle == *focused)
            id = "composer";
    }
    if (id != model.focus.id) {
        model.focus.id = std::move(id);
        snapshot_stale = true;
    }
}

base::json::Value Root::move_focus(a11y::Direction direction, ui::Window& window)
{
    // The ring shows from now on, whether or not anything can take focus.
    a11y.set_show_ring(true);
    auto order = a11y.tab_order();
    auto next = a11y::step(order, model.focus.id, direction);
    if (!next)
        return err("nothing can take focus");
    pending_focus = *next;
    model.focus.id = std::move(*next);
    snapshot_stale = true;
    window.refresh();
    return ok();
}
