// One group of the keyboard shortcuts overlay: the default key table's rows of the group, each
// with its label and the caps of its first Linux keystroke. The overlay is the root view's.

#include <app/keys/controls.hpp>
#include <app/keys/overlay.hpp>
#include <app/model/keymap.hpp>

#include <app/widgets/controls.hpp>
#include <app/widgets/shortcuts.hpp>

namespace keys {

ui::Div shortcuts_group(
    a11y::A11y const& registry, theme::Theme const& t, std::string_view heading, keymap::KeyGroup group)
{
    auto section = ui::div().flex_col().flex_none();
    section.child(ui::div()
                      .pl(ui::px(12))
                      .pt(ui::px(12))
                      .pr(ui::px(12))
                      .pb(ui::px(6))
                      .text_size(ui::px(t.scaled(11)))
                      .font_weight(500)
                      .text_color(t.text_faint)
                      .child(std::string(heading))
                      .take());
    auto box = ui::div().flex_col().border(1).border_color(t.border).rounded(8).overflow_hidden();
    bool first = true;
    for (auto const& row : keymap::DEFAULT_KEYS) {
        if (row.group != group)
            continue;
        auto caps = ui::div().flex_row().items_center().gap(ui::rems(0.25f));
        for (auto& cap : keymap::caps(row.linux_keys.front()))
            caps.child(key_cap(std::move(cap), t));
        auto id = "shortcut-" + std::string(row.action);
        auto line = shortcuts::row(id, std::string(row.label), std::move(caps), t,
            first ? std::nullopt : std::optional(t.border), t.text);
        box.child(a11y::Labelled::labelled(
            std::move(line), registry, id, a11y::role::row, row.label, std::nullopt, t.accent));
        first = false;
    }
    return std::move(section.child(std::move(box)));
}

}
