// The keyboard shortcuts overlay: the default key table's three groups in the shared frame; the
// groups themselves are the keyboard's (`keys::shortcuts_group`).

#include <app/views/overlays/overlays.hpp>

#include <app/core/actions.hpp>
#include <app/keys/overlay.hpp>
#include <app/model/keymap.hpp>

namespace views {

// Builds the shortcuts dialog from the keymap's own groups while its overlay is open, and returns
// nothing while it is closed. One spec gives the panel, the header and the frame their shared
// settings, and one close command is handed to those same three, so the dialog closes the same way
// from each of them.
std::optional<ui::AnyElement> shortcuts_overlay(Frame& f)
{
    auto& r = f.root;
    if (!r.overlays.is_open(Overlay::shortcuts))
        return std::nullopt;
    dialog::Spec spec { .name = "shortcuts",
        .key_context = "Shortcuts",
        .title = "Keyboard shortcuts",
        .width = 520,
        .top = 80,
        .focus = r.shortcuts_focus };
    auto close = command(model::Command::CloseShortcuts {});
    auto items = dialog::body(spec.name, 480);
    // The groups and their headings come from the keymap, so a group added there shows here
    // unchanged.
    for (auto group : keymap::groups)
        items.child(keys::shortcuts_group(r.a11y, f.t, keymap::heading(group), group).take());
    auto panel = dialog::panel<actions::CloseShortcuts>(f, spec, close);
    panel
        .child(dialog::header(
            f, spec, { "Everything you can do without the mouse.", 6, false, std::nullopt }, close)
                   .take())
        .child(dialog::scrolling(f, spec.name, std::move(items)));
    return dialog::framed(f, spec, std::move(panel), close);
}

}
