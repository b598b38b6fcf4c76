// The overlay layer in stacking order, and where each dialog puts the focus when it opens.

#include <app/views/overlays/overlays.hpp>

#include <app/views/state.hpp>

#include <app/widgets/text_field.hpp>

namespace views {

std::vector<ui::AnyElement> overlay_layer(Frame& f)
{
    std::vector<ui::AnyElement> out;
    auto add = [&](std::optional<ui::AnyElement> e) {
        if (e)
            out.push_back(std::move(*e));
    };
    add(f.root.render_palette(f.window, f.cx));
    add(history_overlay(f));
    add(f.root.render_shortcuts_overlay(f.window, f.cx));
    add(plugins_dialog(f));
    add(mcp_dialog(f));
    add(f.root.render_memory(f.window, f.cx));
    add(updates_dialog(f));
    add(remote_dialog(f));
    add(schedules_dialog(f));
    // What other folders stack above the dialogs.
    for (auto& e : f.root.render_overlays(f.window, f.cx))
        out.push_back(std::move(e));
    return out;
}

namespace {

    Frame frame_of(Root& r, ui::Window& w, RootCx& cx)
    {
        return Frame { r, w, cx, frame_theme(r, w, cx), cx.weak_entity(), state(r) };
    }

}

std::optional<ui::FocusHandle> overlay_focus_target(Root& r, Overlay which, RootCx& cx)
{
    auto field = [&](std::optional<Editing> const& e) -> std::optional<ui::FocusHandle> {
        if (!e)
            return std::nullopt;
        return e->field.read(cx).focus_handle;
    };
    switch (which) {
    case Overlay::history:
        return field(r.history_field);
    case Overlay::plugins:
        return field(r.plugins_filter);
    case Overlay::schedules:
        if (r.schedule_fields.empty())
            return std::nullopt;
        return r.schedule_fields.front().field.read(cx).focus_handle;
    case Overlay::mcp:
        return r.mcp_focus;
    case Overlay::updates:
        return r.updates_focus;
    case Overlay::remote:
        return r.remote_focus;
    default:
        return std::nullopt;
    }
}

}

// The keyboard's two overlays as the root names them.
std::optional<ui::AnyElement> Root::render_palette(ui::Window& w, RootCx& cx)
{
    auto f = views::frame_of(*this, w, cx);
    return views::palette_overlay(f);
}

std::optional<ui::AnyElement> Root::render_shortcuts_overlay(ui::Window& w, RootCx& cx)
{
    auto f = views::frame_of(*this, w, cx);
    return views::shortcuts_overlay(f);
}
