// The scheduled tasks dialog: the stored schedules, one row each with its next or last run and
// its delete button, and the form that adds one.

#include <app/schedules/schedules.hpp>

#include <app/core/actions.hpp>
#include <app/frame/dialog.hpp>
#include <app/widgets/controls.hpp>
#include <app/widgets/style.hpp>
#include <app/widgets/text_field.hpp>

namespace schedules {

namespace {

    using model::Command;
    using views::Frame;
    namespace dialog = views::dialog;

    ui::Div schedule_row(Frame& f, std::size_t index, schedule::Schedule const& s)
    {
        auto remove
            = controls::icon_button_sized("schedule-remove-" + s.id, f.t, 26)
                  .child(controls::trash_icon(f.t.text_faint).take())
                  .on_click(views::on_click(f.link, views::command(Command::DeleteSchedule { s.id })));
        auto text = dialog::row_text(1)
                        .child(ui::div()
                                   .truncate()
                                   .text_size(f.sz(13))
                                   .text_color(f.t.text)
                                   .child(schedule_title(s.prompt))
                                   .take())
                        .child(style::caption(f.t, 12).truncate().child(schedule_status(s)).take());
        return dialog::card_row(f, "schedule-" + s.id, index, std::move(text), std::move(remove));
    }

    // A field in a 32-pixel box of its own, as tall as the other dialogs' rows, its edge in the
    // accent colour while it holds the focus.
    ui::Div form_field(Frame& f, std::string const& id, std::string label, Editing const& e)
    {
        auto const& focus = e.field.read(f.cx).focus_handle;
        views::adopt(f, id, 800, focus);
        auto box = ui::div()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .h(ui::px(32))
                       .px_(ui::px(10))
                       .rounded(6)
                       .border(1)
                       .border_color(focus.is_focused(f.window) ? f.t.accent : f.t.border_strong)
                       .bg(f.t.surface)
                       .text_size(f.sz(13))
                       .child(ui::div()
                                  .flex_grow(1)
                                  .flex_shrink(1)
                                  .flex_basis(ui::px(0))
                                  .min_w(ui::px(0))
                                  .child(ui::ViewElement(ui::view(e.field)))
                                  .take());
        return views::labelled(std::move(box), f, id, std::string(a11y::role::input), std::move(label));
    }

}

std::optional<ui::AnyElement> Schedules::dialog(Frame& f)
{
    auto const& d = f.services.model.schedules_dialog;
    if (!f.services.overlays.is_open(Overlay::schedules) || !m_form)
        return std::nullopt;
    dialog::Spec spec {
        .name = "schedules", .key_context = "Schedules", .title = "Scheduled tasks", .width = 560, .top = 72
    };
    auto close = views::command(Command::CloseSchedules {});

    auto items = dialog::body(spec.name, 520);
    auto const& list = f.services.model.schedules;
    if (list.empty()) {
        items.child(dialog::empty_card(f, "No scheduled tasks yet.").take());
    } else {
        auto rows = dialog::card(f);
        for (std::size_t i = 0; i < list.size(); ++i)
            rows.child(schedule_row(f, i, list[i]).take());
        items.child(rows.take());
    }
    auto add = dialog::text_button(f, "schedule-add", "Add", false)
                   .on_click(views::on_click(
                       f.link, [this](Services& s, ui::Window& w, RootCx& cx) { submit(s, w, cx); }));
    items.child(ui::div()
                    .flex_col()
                    .flex_none()
                    .gap(ui::rems(0.5f))
                    .pt(ui::px(14))
                    .child(form_field(f, "schedule-when", "When", m_form->when).take())
                    .child(form_field(f, "schedule-prompt", "Prompt", m_form->prompt).take())
                    .child(ui::div()
                               .flex_row()
                               .items_center()
                               .justify_between()
                               .gap(ui::rems(0.75f))
                               .child(style::caption(f.t, 12, style::Tone::faint)
                                          .flex_grow(1)
                                          .flex_shrink(1)
                                          .flex_basis(ui::px(0))
                                          .min_w(ui::px(0))
                                          .child(std::string(
                                              "Runs in a new session in this project. Cron uses local time."))
                                          .take())
                               .child(add.take())
                               .take())
                    .take());
    if (d.error)
        items.child(style::error_row(f.t, 12).pt(ui::px(6)).child(*d.error).take());

    auto panel = dialog::panel<actions::CloseSchedules>(f, spec, close);
    panel
        .child(dialog::header(f, spec,
            { "Prompts that run by themselves, once or on a repeat.", 10, true, std::nullopt }, close)
                   .take())
        .child(dialog::scrolling(f, spec.name, std::move(items)));
    return dialog::framed(f, spec, std::move(panel), close);
}

}
