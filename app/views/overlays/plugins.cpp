// The plugins and skills dialog: the installed plugins with their switch and removal, and the
// project's skills under a filter.

#include <app/views/overlays/overlays.hpp>

#include <app/core/actions.hpp>
#include <app/keys/controls.hpp>
#include <app/widgets/text_field.hpp>

namespace views {

namespace {

    using model::Command;

    // Sets or clears the plugin whose removal waits for a confirmation.
    Handler pend_removal(std::optional<std::string> name)
    {
        // The name is captured by copy, because the click comes after the row that built the
        // handler is done. Setting it replaces any earlier name, so at most one plugin waits at a
        // time, and nullopt puts its row back to the switch and trash icon.
        return [name](Root& r, ui::Window& w, RootCx& cx) {
            r.model.plugins_dialog.pending_removal = name;
            w.refresh();
            r.publish(w, cx);
        };
    }

}

// Drawn from two boxes, not an image: a 10 by 1.5 px lid over a 7 by 8 px can that has no top
// border. With the 1 px gap the icon is 10.5 px high.
ui::Div trash_icon(ui::Hsla color)
{
    auto lid = ui::div().w(ui::px(10)).h(ui::px(1.5f)).rounded(1).bg(color);
    auto can = ui::div().w(ui::px(7)).h(ui::px(8)).border(1).border_color(color).border_t(0).rounded(1.5f);
    return ui::div().flex_col().items_center().gap(ui::px(1)).child(lid.take()).child(can.take());
}

// Draws the switch only; the caller adds the click handler and the accessible label. The 30 px
// track loses 2 px of padding on each side, so the 14 px knob has 12 px to travel, and the 18 px
// height leaves 2 px above and below it.
ui::Div switch_(Frame& f, std::string id, bool on)
{
    auto knob = ui::div().w(ui::px(14)).h(ui::px(14)).rounded_full().bg(ui::Hsla { 0, 0, 1, 1 });
    auto track = ui::div()
                     .id(std::move(id))
                     .flex_row()
                     .flex_none()
                     .items_center()
                     .w(ui::px(30))
                     .h(ui::px(18))
                     .px_(ui::px(2))
                     .rounded_full()
                     .bg(on ? f.t.accent : f.t.border_strong)
                     .cursor(ui::CursorStyle::PointingHand);
    // The knob rests at the start of the track by default, so only the on state needs aligning.
    if (on)
        track.justify_end();
    return std::move(track.child(knob.take()));
}

// Returns the button without an action, so callers chain on_click to it. The one id names both the
// element and its accessibility entry, and the visible label is also the spoken one.
ui::Div text_button(Frame& f, std::string id, std::string label, bool destructive)
{
    auto b = ui::div()
                 .id(id)
                 .flex_row()
                 .flex_none()
                 .items_center()
                 .justify_center()
                 .h(ui::px(24))
                 .px_(ui::px(8))
                 .rounded(6)
                 .text_size(ui::px(12))
                 .cursor(ui::CursorStyle::PointingHand)
                 .whitespace_nowrap()
                 .child(label);
    // A filled button has no free background to tint on hover, so it fades to 85% instead.
    if (destructive)
        b.bg(f.t.danger).text_color(ui::Hsla { 0, 0, 1, 1 }).hover_opacity(0.85f);
    else
        b.border(1).border_color(f.t.border).text_color(f.t.text).hover_bg(f.t.hover);
    return labelled(std::move(b), f, id, std::string(a11y::role::button), label);
}

// Every element id here is built from the plugin's name, so two plugins of the same name in one
// list would share ids.
ui::Div plugin_row(Frame& f, std::size_t index, plugins::PluginRow const& p,
    std::optional<std::string> const& pending_removal)
{
    auto id = "plugin-" + p.name;
    // The zero minimum width lets the name shrink and end in an ellipsis; the version beside it is
    // flex_none and stays whole.
    auto name = ui::div().flex_row().items_center().gap(ui::px(6)).min_w(ui::px(0)).child(
        ui::div().truncate().text_size(f.sz(13)).font_weight(500).text_color(f.t.text).child(p.name).take());
    if (p.version)
        name.child(
            ui::div().flex_none().text_size(f.sz(11.5f)).text_color(f.t.text_faint).child(*p.version).take());
    auto text = dialog::row_text(2).child(name.take());
    if (p.description)
        text.child(
            ui::div().truncate().text_size(f.sz(12)).text_color(f.t.text_muted).child(*p.description).take());

    auto end = ui::div().flex_row().flex_none().items_center().gap(ui::rems(0.25f));
    // An empty optional compares unequal to any string, so with nothing pending each row takes the
    // else branch.
    if (pending_removal == p.name) {
        // Only this second click sends RemovePlugin; the trash button below merely marks the row.
        end.child(text_button(f, "plugin-remove-" + p.name, "Remove", true)
                      .on_click(on_click(f.self, command(Command::RemovePlugin { p.name })))
                      .take());
        end.child(text_button(f, "plugin-cancel-" + p.name, "Cancel", false)
                      .on_click(on_click(f.self, pend_removal(std::nullopt)))
                      .take());
    } else {
        auto toggle_id = "plugin-toggle-" + p.name;
        // The command carries the wanted state, fixed when the row is drawn, not a request to
        // flip. Two quick clicks on the same drawing of an enabled plugin therefore both ask for
        // off.
        auto toggle
            = switch_(f, toggle_id, p.enabled)
                  .on_click(on_click(f.self, command(Command::SetPluginEnabled { p.name, !p.enabled })));
        // The label tells what a click will do, not the present state: an enabled lint-on-save
        // reads "Turn off lint-on-save".
        end.child(labelled(std::move(toggle), f, toggle_id, std::string(a11y::role::switch_),
            (p.enabled ? "Turn off " : "Turn on ") + p.name)
                      .take());
        auto trash_id = "plugin-trash-" + p.name;
        auto trash = controls::icon_button_sized(trash_id, f.t, 26)
                         .child(trash_icon(f.t.text_faint).take())
                         .on_click(on_click(f.self, pend_removal(p.name)));
        end.child(labelled(std::move(trash), f, trash_id, std::string(a11y::role::button), "Remove " + p.name)
                      .take());
    }

    // The text and end parts are moved into the card here and must not be used afterwards; id is
    // needed once more for the label.
    auto row = dialog::card_row(f, id, index, std::move(text), std::move(end));
    return labelled(std::move(row), f, id, std::string(a11y::role::row), p.name);
}

// Draws no divider itself, since a row cannot know whether it comes first after filtering;
// skill_list adds it.
ui::Div skill_row(Frame& f, plugins::Skill const& s)
{
    auto row = ui::div()
                   .flex_col()
                   .gap(ui::px(2))
                   .px_(ui::px(12))
                   .py(ui::px(8))
                   .child(ui::div()
                              .truncate()
                              .text_size(f.sz(13))
                              .font_weight(500)
                              .text_color(f.t.text)
                              .child(s.name)
                              .take());
    // A skill without a description holds an empty string, unlike a plugin, whose description is
    // optional.
    if (!s.description.empty())
        row.child(ui::div().text_size(f.sz(12)).text_color(f.t.text_muted).child(s.description).take());
    return row;
}

namespace {

    // The installed plugins, or why there are none.
    ui::AnyElement plugin_list(Frame& f)
    {
        auto& r = f.root;
        auto const& d = r.model.plugins_dialog;
        // An empty list means two things, and the loaded flag tells them apart. Rows already
        // present are drawn whatever the flag says.
        if (r.model.plugins.empty())
            return dialog::empty_card(f, d.loaded ? "No plugins installed." : "Loading\u2026").take();
        auto list = dialog::card(f);
        for (std::size_t i = 0; i < r.model.plugins.size(); ++i)
            list.child(plugin_row(f, i, r.model.plugins[i], d.pending_removal).take());
        return list.take();
    }

    // The skills the filter lets through, or why there are none.
    ui::AnyElement skill_list(Frame& f)
    {
        auto& r = f.root;
        // Dereferences the filter field without a check; plugins_dialog has already returned if it
        // is null. The text is read anew on each draw.
        auto visible = r.model.visible_skills(r.plugins_filter->field.read(f.cx).text);
        // Tested before the filtered list, or a project without skills would be told that its
        // filter matches nothing.
        if (r.model.skills.empty())
            return dialog::empty_card(f, "No skills in this project.").take();
        if (visible.empty())
            return dialog::empty_card(f, "No skills match.").take();
        auto list = dialog::card(f);
        bool first = true;
        for (auto const* s : visible) {
            // The divider goes above every visible row but the first, so it follows the filtered
            // order, not the position among all skills.
            auto row = skill_row(f, *s);
            if (!first)
                row.border_t(1).border_color(f.t.border);
            first = false;
            list.child(row.take());
        }
        return list.take();
    }

}

std::optional<ui::AnyElement> plugins_dialog(Frame& f)
{
    auto& r = f.root;
    auto const& d = r.model.plugins_dialog;
    // The filter field is a condition of its own, because the search row and skill_list both
    // dereference it.
    if (!r.overlays.is_open(Overlay::plugins) || !r.plugins_filter)
        return std::nullopt;
    dialog::Spec spec {
        .name = "plugins", .key_context = "Plugins", .title = "Plugins and skills", .width = 560, .top = 72
    };
    // One handler serves the panel, the header and the frame, so each way of closing sends the
    // same command.
    auto close = command(Command::ClosePlugins {});

    auto refresh = text_button(f, "plugins-refresh", "Refresh", false)
                       .on_click(on_click(f.self, [](Root& root, ui::Window& w, RootCx& cx) {
                           // The handler captures nothing and works on the root it is given at the
                           // click, not on this frame's reference.
                           root.load_catalog();
                           root.publish(w, cx);
                       }));
    auto panel = dialog::panel<actions::ClosePlugins>(f, spec, close);
    panel.child(dialog::header(f, spec,
        { "Installed plugins, and the skills the agent can use here.", 4, true, refresh.take() }, close)
                    .take());
    // Added to the panel and not to the scrolling body, so the error stays in view while the lists
    // below it scroll.
    if (d.error)
        panel.child(ui::div()
                        .px_(ui::px(20))
                        .pt(ui::px(4))
                        .text_size(f.sz(12))
                        .text_color(f.t.danger)
                        .child(*d.error)
                        .take());

    auto items = dialog::body(spec.name, 520);
    items.child(dialog::section_label(f, "Plugins").take());
    items.child(plugin_list(f));
    items.child(dialog::section_label(f, "Skills").take());
    items.child(
        dialog::search_row(f, "plugins-filter", "Filter skills", *r.plugins_filter).mb(ui::px(6)).take());
    items.child(skill_list(f));
    panel.child(dialog::scrolling(f, spec.name, std::move(items)));
    return dialog::framed(f, spec, std::move(panel), close);
}

}
