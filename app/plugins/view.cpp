// The plugins and skills dialog: the installed plugins with their switch and removal, and the
// project's skills under a filter.

#include <app/plugins/plugins.hpp>

#include <app/core/actions.hpp>
#include <app/frame/dialog.hpp>
#include <app/widgets/controls.hpp>
#include <app/widgets/style.hpp>
#include <app/widgets/text_field.hpp>

namespace plugins {

namespace {

    using model::Command;
    using views::command;
    using views::Frame;
    using views::Handler;
    using views::labelled;
    using views::on_click;
    namespace dialog = views::dialog;

    // Sets or clears the plugin whose removal waits for a confirmation. The button pressed goes
    // with it: the keyboard moves to the one in its place (Remove, or the trash again).
    Handler pend_removal(Plugins& room, std::optional<std::string> name, std::string then)
    {
        // The handler runs after this call has returned, so name and then are copied into it; the
        // room is held by reference and must outlive it.
        return [&room, name, then](Services& s, ui::Window& w, RootCx& cx) {
            // The record changes before the redraw is asked for, because plugin_row draws the
            // control named by then only once pending_removal has its new value.
            room.pend_removal(name);
            s.focus_control(then);
            w.refresh();
            s.publish(w, cx);
        };
    }

    // The right end of the row has two forms: normally a switch and a trash button, but Remove and
    // Cancel while pending_removal names this plugin. The record holds a single name, so pressing
    // another plugin's trash takes the question away from the first.
    ui::Div plugin_row(Frame& f, Plugins& room, std::size_t index, PluginRow const& p)
    {
        auto id = "plugin-" + p.name;
        auto text = dialog::row_text(2).child(ui::div()
                                                  .truncate()
                                                  .text_size(f.sz(13))
                                                  .font_weight(500)
                                                  .text_color(f.t.text)
                                                  .child(p.name)
                                                  .take());
        if (auto meta = p.meta(); !meta.empty())
            text.child(style::caption(f.t, 12).truncate().child(std::move(meta)).take());

        auto end = ui::div().flex_row().flex_none().items_center().gap(ui::rems(0.25f));
        // pending_removal is optional, and an empty one equals no name, so with nothing pending
        // this is false for every row.
        if (room.state().pending_removal == p.name) {
            end.child(dialog::text_button(f, "plugin-remove-" + p.name, "Remove", true)
                          .on_click(on_click(f.link, command(Command::RemovePlugin { p.name })))
                          .take());
            // Cancel clears the pending name and sends the focus to the trash button's id, which
            // must match trash_id below: for a plugin "foo" both are "plugin-trash-foo".
            end.child(
                dialog::text_button(f, "plugin-cancel-" + p.name, "Cancel", false)
                    .on_click(on_click(f.link, pend_removal(room, std::nullopt, "plugin-trash-" + p.name)))
                    .take());
        } else {
            auto toggle_id = "plugin-toggle-" + p.name;
            // The command carries the wanted value rather than a toggle: a switch drawn as on
            // sends false. Nothing changes p.enabled here, so the switch turns only when the
            // room's rows do.
            auto toggle
                = controls::switch_(p.enabled, f.t)
                      .id(toggle_id)
                      .cursor(ui::CursorStyle::PointingHand)
                      .on_click(on_click(f.link, command(Command::SetPluginEnabled { p.name, !p.enabled })));
            end.child(dialog::tab_stop(std::move(toggle), f, toggle_id, a11y::role::switch_,
                (p.enabled ? "Turn off " : "Turn on ") + p.name)
                          .take());
            auto trash_id = "plugin-trash-" + p.name;
            // Pressing the trash only marks the plugin; RemovePlugin is sent by the Remove button
            // above.
            auto trash
                = controls::icon_button_sized(trash_id, f.t, 26)
                      .child(controls::trash_icon(f.t.text_faint).take())
                      .on_click(on_click(f.link, pend_removal(room, p.name, "plugin-remove-" + p.name)));
            end.child(dialog::tab_stop(std::move(trash), f, trash_id, a11y::role::button, "Remove " + p.name)
                          .take());
        }

        auto row = dialog::card_row(f, id, index, std::move(text), std::move(end));
        return labelled(std::move(row), f, id, std::string(a11y::role::row), p.name);
    }

    ui::Div skill_row(Frame& f, Skill const& s)
    {
        // The id comes from the name alone, so two skills of one name would share it; skills_of
        // keeps the names distinct.
        auto row = ui::div()
                       .id("skill-" + s.name)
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
        // skills_of leaves the description empty when the catalogue gives none; the row then has
        // its name only, with no blank caption under it.
        if (!s.description.empty())
            row.child(style::caption(f.t, 12).truncate().child(s.description).take());
        return labelled(std::move(row), f, "skill-" + s.name, std::string(a11y::role::row), s.name);
    }

    // The installed plugins, or why there are none.
    ui::AnyElement plugin_list(Frame& f, Plugins& room)
    {
        auto const& rows = room.rows();
        // An empty list can mean that nothing is installed or that no answer has come yet; loaded
        // tells the two apart.
        if (rows.empty())
            return dialog::empty_card(f, room.state().loaded ? "No plugins installed." : "Loading\u2026")
                .take();
        auto list = dialog::card(f);
        for (std::size_t i = 0; i < rows.size(); ++i)
            list.child(plugin_row(f, room, i, rows[i]).take());
        return list.take();
    }

    // The skills the filter lets through, or why there are none.
    ui::AnyElement skill_list(Frame& f, Plugins const& room)
    {
        auto visible = room.visible_skills(room.state().filter);
        // The whole list is tested first: with no skills at all visible is empty too, and "No
        // skills match." would blame the filter for it.
        if (room.skills().empty())
            return dialog::empty_card(f, "No skills in this project.").take();
        if (visible.empty())
            return dialog::empty_card(f, "No skills match.").take();
        auto list = dialog::card(f);
        // Each row but the first draws a line on its top edge, so three rows get two lines and
        // none lies along the top of the card.
        bool first = true;
        for (auto const* s : visible) {
            auto row = skill_row(f, *s);
            if (!first)
                row.border_t(1).border_color(f.t.border);
            first = false;
            list.child(row.take());
        }
        return list.take();
    }

}

std::optional<ui::AnyElement> Plugins::dialog(Frame& f)
{
    auto const& d = m_dialog;
    // m_filter is dereferenced further down for the search row, so an open overlay without its
    // field draws nothing either.
    if (!f.services.overlays().is_open(Overlay::plugins) || !m_filter)
        return std::nullopt;
    dialog::Spec spec {
        .name = "plugins", .key_context = "Plugins", .title = "Plugins and skills", .width = 560, .top = 72
    };
    auto close = command(Command::ClosePlugins {});

    auto refresh = dialog::text_button(f, "plugins-refresh", "Refresh", false)
                       .on_click(on_click(f.link, [this](Services& s, ui::Window& w, RootCx& cx) {
                           // The earlier error goes before the new load starts, so one shown
                           // afterwards is not a leftover of the last attempt.
                           m_dialog.error.reset();
                           load_catalog(s);
                           s.publish(w, cx);
                       }));
    auto panel = dialog::panel<actions::ClosePlugins>(f, spec, close);
    panel.child(dialog::header(f, spec,
        { "Installed plugins, and the skills the agent can use here.", 4, true, refresh.take() }, close)
                    .take());
    // A column, so that the text takes the panel's width and an address without a blank in it
    // wraps anywhere rather than running past the edge.
    if (d.error)
        panel.child(style::error_row(f.t, 12)
                        .flex_col()
                        .min_w(ui::px(0))
                        .px_(ui::px(20))
                        .pt(ui::px(4))
                        .child(*d.error)
                        .take());

    // The two sections and the filter go into the scrolled body; the header and the error were put
    // on the panel itself and stay outside it.
    auto items = dialog::body(spec.name, 520);
    items.child(dialog::section_label(f, "Plugins").take());
    items.child(plugin_list(f, *this));
    items.child(dialog::section_label(f, "Skills").take());
    items.child(dialog::search_row(f, "plugins-filter", "Filter skills", *m_filter).mb(ui::px(6)).take());
    items.child(skill_list(f, *this));
    panel.child(dialog::scrolling(f, spec.name, std::move(items)));
    return dialog::framed(f, spec, std::move(panel), close);
}

}
