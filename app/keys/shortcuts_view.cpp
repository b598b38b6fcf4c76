// The keyboard shortcuts overlay: the default key table in its three groups, each row with its
// label and the caps of its first Linux keystroke.

#include <app/keys/controls.hpp>
#include <app/keys/keymap.hpp>
#include <app/keys/overlay.hpp>

#include <app/widgets/controls.hpp>
#include <app/widgets/scroll_box.hpp>
#include <app/widgets/shortcuts.hpp>

#include <ui/window.hpp>

ui::Div Root::render_shortcuts(theme::Theme const& t, std::string_view heading, keymap::KeyGroup group)
{
    auto section = ui::div().flex_col().flex_none();
    section.child(ui::div()
            .pl(ui::px(12))
            .pt(ui::px(12))
            .pr(ui::px(12))
            .pb(ui::px(6))
            .text_size(ui::px(t.scaled(11)))
            .font_weight(500)
            .text_color(t.text_muted)
            .child(std::string(heading))
            .take());
    auto box = ui::div().flex_col().mx(ui::px(12)).border(1).border_color(t.border).rounded(8).overflow_hidden();
    bool first = true;
    for (auto const& row : keymap::DEFAULT_KEYS) {
        if (row.group != group)
            continue;
        auto caps = ui::div().flex_row().items_center().gap(ui::rems(0.25f));
        for (auto& cap : keymap::caps(row.linux_keys.front()))
            caps.child(keys::key_cap(std::move(cap), t));
        auto id = "shortcut-" + std::string(row.action);
        auto line = shortcuts::row(id, std::string(row.label), std::move(caps), t, first ? std::nullopt : std::optional(t.border), t.text);
        box.child(a11y::Labelled::labelled(std::move(line), a11y, id, a11y::role::row, row.label, std::nullopt, t.accent));
        first = false;
    }
    return std::move(section.child(std::move(box)));
}

std::optional<ui::AnyElement> Root::render_shortcuts_overlay(ui::Window&, RootCx& cx)
{
    if (!shortcuts_open)
        return std::nullopt;
    auto t = keys::look(*this, cx.app());
    auto weak = cx.weak_entity();
    auto close = [weak](ui::Window& w, ui::App& app) {
        (void)weak.update(app, [&](Root& r, RootCx& rcx) { r.handle(model::Command::CloseShortcuts {}, Toast::none, w, rcx); });
    };

    auto header = ui::div().flex_row().items_start().justify_between().gap(ui::px(12)).px_(ui::px(20)).pt(ui::px(18)).pb(ui::px(10));
    header.child(ui::div()
            .flex_col()
            .gap(ui::px(4))
            .child(ui::div().text_size(ui::px(t.scaled(16))).font_weight(600).child(std::string("Keyboard shortcuts")).take())
            .child(ui::div()
                    .text_size(ui::px(t.scaled(13)))
                    .text_color(t.text_muted)
                    .child(std::string("Everything you can do without the mouse."))
                    .take())
            .take());
    auto close_button = controls::icon_button("shortcuts-close", t)
                            .text_size(ui::px(t.scaled(16)))
                            .text_color(t.text_muted)
                            .child(std::string("\u00d7"))
                            .on_click([close](ui::ClickEvent const&, ui::Window& w, ui::App& app) { close(w, app); })
                            .take();
    header.child(a11y::Labelled::labelled(std::move(close_button), a11y, "shortcuts-close", a11y::role::button, "Close",
        std::nullopt, t.accent));

    // Shrinks with the panel to the window, so that the list scrolls instead of running off it.
    auto items = ui::div().id("shortcuts-items").flex_col().flex_shrink(1).min_h(ui::px(0)).overflow_y_scroll().pb(ui::px(16));
    for (auto group : keymap::groups)
        items.child(render_shortcuts(t, keymap::heading(group), group));

    auto body = keys::panel("shortcuts", t)
                    .key_context("Shortcuts")
                    .track_focus(shortcuts_focus)
                    .w(ui::px(560))
                    .max_w(ui::percent(92))
                    .max_h(ui::percent(84))
                    .on_action<actions::CloseShortcuts>([close](actions::CloseShortcuts const&, ui::Window& w, ui::App& app) { close(w, app); })
                    .child(std::move(header))
                    .child(scroll_box::wrap("shortcuts-items", std::move(items), t.border_strong).flex_col().flex_shrink(1).min_h(ui::px(0)).take())
                    .take();
    body = a11y::Labelled::labelled(std::move(body), a11y, "shortcuts", a11y::role::dialog, "Keyboard shortcuts", std::nullopt, t.accent);
    return keys::backdrop("shortcuts", t, close).justify_center().child(std::move(body)).take();
}
