// The keyboard shortcuts overlay: the default key table's three groups in the shared frame, each
// row with its label and the caps of its first Linux keystroke.

#include <app/keys/shortcuts.hpp>

#include <app/core/actions.hpp>
#include <app/frame/dialog.hpp>
#include <app/model/keymap.hpp>
#include <app/widgets/shortcuts.hpp>
#include <app/widgets/style.hpp>

namespace keys {

namespace {

    using views::Frame;
    namespace dialog = views::dialog;

    // One key cap: at least 22 by 22, padded 6 at the sides, a one-pixel border rounded by 5.
    ui::Div key_cap(std::string text, theme::Theme const& t)
    {
        // The height is fixed at 22 while the width is only a minimum, so a one-letter cap comes
        // out square and a longer name widens its cap. flex_none and whitespace_nowrap keep a
        // crowded row from squeezing or wrapping it.
        return ui::div()
            .flex_row()
            .flex_none()
            .items_center()
            .justify_center()
            .min_w(ui::px(22))
            .h(ui::px(22))
            .px_(ui::px(6))
            .border(1)
            .border_color(t.border_strong)
            .rounded(5)
            .bg(t.surface_muted)
            .text_size(ui::px(t.scaled(11.5f)))
            .font_weight(500)
            .text_color(t.text_muted)
            .whitespace_nowrap()
            .child(std::move(text))
            .take();
    }

    // One group: the default key table's rows of the group under its heading.
    ui::Div group_box(Frame& f, std::string_view heading, keymap::KeyGroup group)
    {
        auto const& t = f.t;
        auto section = ui::div().flex_col().flex_none();
        section.child(style::caption(t, 11, style::Tone::faint)
                          .pl(ui::px(12))
                          .pt(ui::px(12))
                          .pr(ui::px(12))
                          .pb(ui::px(6))
                          .font_weight(500)
                          .child(std::string(heading))
                          .take());
        auto box = style::card(t, 8).flex_col().overflow_hidden();
        // Turns false only after a row of this group is drawn, not after a skipped one, so the
        // group's top row goes without a divider wherever the group starts in the table.
        bool first = true;
        for (auto const& row : keymap::DEFAULT_KEYS) {
            if (row.group != group)
                continue;
            auto caps = ui::div().flex_row().items_center().gap(ui::rems(0.25f));
            // front() needs at least one Linux keystroke in the row; further keystrokes are not
            // shown.
            for (auto& cap : keymap::caps(row.linux_keys.front()))
                caps.child(key_cap(std::move(cap), t));
            // The action makes the id, so two rows with the same action would share one. The tests
            // strip the nine characters of "shortcut-" to get the action back.
            auto id = "shortcut-" + std::string(row.action);
            auto line = shortcuts::row(id, std::string(row.label), std::move(caps), t,
                first ? std::nullopt : std::optional(t.border), t.text);
            box.child(views::labelled(
                std::move(line), f, id, std::string(a11y::role::row), std::string(row.label)));
            first = false;
        }
        return std::move(section.child(std::move(box)));
    }

}

std::optional<ui::AnyElement> Shortcuts::dialog(Frame& f)
{
    dialog::Spec spec { .name = "shortcuts",
        .key_context = "Shortcuts",
        .title = "Keyboard shortcuts",
        .width = 520,
        .top = 80,
        .focus = m_focus };
    // Panel, header and frame share this one handler, so closing goes through the command and the
    // overlay layer's state is not touched here.
    auto close = views::command(model::Command::CloseShortcuts {});
    auto items = dialog::body(spec.name, 480);
    // Groups are drawn in the order of keymap::groups, and a row whose group is not listed there
    // would not appear. The tests compare the drawn rows with the whole table in order, so the
    // table has to keep its rows sorted by group.
    for (auto group : keymap::groups)
        items.child(group_box(f, keymap::heading(group), group).take());
    auto panel = dialog::panel<actions::CloseShortcuts>(f, spec, close);
    panel
        .child(dialog::header(
            f, spec, { "Everything you can do without the mouse.", 6, false, std::nullopt }, close)
                   .take())
        .child(dialog::scrolling(f, spec.name, std::move(items)));
    return dialog::framed(f, spec, std::move(panel), close);
}

}
