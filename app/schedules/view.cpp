// The scheduled tasks dialog: the stored schedules, one row each with its next or last run and
// its delete button, and the form that adds one.

#include <app/model/list_change.hpp>
#include <app/schedules/schedules.hpp>

#include <app/core/actions.hpp>
#include <app/frame/dialog.hpp>
#include <app/widgets/controls.hpp>
#include <app/widgets/style.hpp>
#include <app/widgets/text_field.hpp>

#include <ui/list.hpp>

#include <algorithm>

namespace schedules {

namespace {

    using model::Command;
    using views::Frame;
    namespace dialog = views::dialog;

    // In the dialog's tab order: the rows' delete buttons, then the form's fields, then "Add".
    constexpr std::uint32_t remove_order = 790;
    constexpr std::uint32_t field_order = 800;
    constexpr std::uint32_t add_order = 801;

    // Every row is as tall, so the list knows its height before it draws a row.
    float row_height(Frame& f)
    {
        return std::max(48.f, f.scaled(48));
    }

    // A row's delete button: the keyboard goes on to `then` (the next row's, else the When field),
    // as the button goes with its row.
    views::Handler delete_then(std::string const& id, std::string then)
    {
        return [remove = views::command(Command::DeleteSchedule { id }), then = std::move(then)](
                   Services& s, ui::Window& w, RootCx& cx) {
            remove(s, w, cx);
            s.focus_control(then);
        };
    }

    ui::Div schedule_row(Frame& f, std::size_t index, schedule::Schedule const& s, std::string then)
    {
        auto title = schedule_title(s.prompt);
        auto status = schedule_status(s);
        auto remove = views::control(controls::icon_button_sized("schedule-remove-" + s.id, f.t, 26)
                                         .child(controls::trash_icon(f.t.text_faint).take()),
            f, "schedule-remove-" + s.id, std::string(a11y::role::button), "Delete " + title, remove_order,
            delete_then(s.id, std::move(then)));
        auto text
            = dialog::row_text(1)
                  .child(ui::div().truncate().text_size(f.sz(13)).text_color(f.t.text).child(title).take())
                  .child(style::caption(f.t, 12).truncate().child(status).take());
        auto row = dialog::card_row(f, "schedule-" + s.id, index, std::move(text), std::move(remove))
                       .h(ui::px(row_height(f)));
        return views::labelled(
            std::move(row), f, "schedule-" + s.id, std::string(a11y::role::row), title + ", " + status);
    }

    // A field in a 32-pixel box of its own, as tall as the other dialogs' rows, its edge in the
    // accent colour while it holds the focus.
    ui::Div form_field(Frame& f, std::string const& id, std::string label, Editing const& e)
    {
        auto const& focus = e.field.read(f.cx).focus_handle;
        views::adopt(f, id, field_order, focus);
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

void Schedules::follow(std::vector<schedule::Schedule> const& list)
{
    if (std::ranges::equal(list, m_keys, {}, &schedule::Schedule::id))
        return;
    std::vector<std::string> keys;
    keys.reserve(list.size());
    for (auto const& s : list)
        keys.push_back(s.id);
    auto change = model::list_change(m_keys, keys);
    if (auto const* splice = std::get_if<model::Splice>(&change))
        m_list.splice(splice->start, splice->end, splice->count);
    else if (std::holds_alternative<model::Rebuild>(change))
        m_list.reset(keys.size());
    m_keys = std::move(keys);
}

// The list of schedules, drawing only the rows in view, or the card that says there is none.
ui::AnyElement Schedules::schedule_list(Frame& f)
{
    auto const& list = m_schedules;
    follow(list);
    if (list.empty())
        return dialog::empty_card(f, "No scheduled tasks yet.").take();
    // The rows are drawn after the dialog's layer has ended: their delete buttons go in it, in
    // its tab order.
    auto rows = ui::list(m_list,
        [this, later = f.later(), layer = f.services.a11y().layer()](
            std::size_t i, ui::Window& w, ui::App& app) {
            ui::AnyElement drawn(ui::div());
            (void)later.link.update(app, [&](Services& s, RootCx& cx) {
                if (i >= m_schedules.size())
                    return;
                auto outside = s.a11y().layer();
                s.a11y().set_layer(layer);
                auto rf = later.frame(w, cx, s);
                auto then = i + 1 < m_schedules.size() ? "schedule-remove-" + m_schedules[i + 1].id
                    : i > 0                            ? "schedule-remove-" + m_schedules[i - 1].id
                                                       : std::string("schedule-when");
                drawn = schedule_row(rf, i, m_schedules[i], std::move(then)).take();
                s.a11y().set_layer(outside);
            });
            return drawn;
        });
    float height = static_cast<float>(list.size()) * row_height(f) + 2;
    return dialog::card(f)
        .id("schedule-list")
        .flex_shrink(1)
        .min_h(ui::px(0))
        .h(ui::px(height))
        .child(std::move(rows.size_full().id("schedule-rows").scrollbar(f.t.border_strong)))
        .take();
}

// The form that adds one: its two fields, the line on how it runs, and "Add".
ui::AnyElement Schedules::form(Frame& f)
{
    auto add = views::control(controls::text_button("schedule-add", "Add", false, f.t), f, "schedule-add",
        std::string(a11y::role::button), "Add", add_order,
        [this](Services& s, ui::Window& w, RootCx& cx) { submit(s, w, cx); });
    return ui::div()
        .flex_col()
        .flex_none()
        .gap(ui::rems(0.5f))
        .pt(ui::px(14))
        .child(form_field(f, "schedule-when", "When", m_form->when).take())
        .child(form_field(f, "schedule-prompt", "Prompt", m_form->prompt).take())
        .child(
            ui::div()
                .flex_row()
                .items_center()
                .justify_between()
                .gap(ui::rems(0.75f))
                .child(style::caption(f.t, 12, style::Tone::faint)
                           .flex_grow(1)
                           .flex_shrink(1)
                           .flex_basis(ui::px(0))
                           .min_w(ui::px(0))
                           .child(std::string("Runs in a new session in this project. Cron uses local time."))
                           .take())
                .child(add.take())
                .take())
        .take();
}

std::optional<ui::AnyElement> Schedules::dialog(Frame& f)
{
    if (!f.services.overlays().is_open(Overlay::schedules) || !m_form)
        return std::nullopt;
    dialog::Spec spec {
        .name = "schedules", .key_context = "Schedules", .title = "Scheduled tasks", .width = 560, .top = 72
    };
    auto close = views::command(Command::CloseSchedules {});

    // The form and its message never shrink; the list takes what they leave of the body's 520
    // pixels and scrolls inside it, drawing only the rows in view.
    auto items = ui::div()
                     .id("schedules-items")
                     .flex_col()
                     .flex_shrink(1)
                     .min_h(ui::px(0))
                     .max_h(ui::px(520))
                     .px_(ui::px(20))
                     .pb(ui::px(18));
    // While the window saves nothing, the list says so above it: what is added or deleted here
    // lasts only until the window closes.
    if (auto const& why = f.services.read_only()) {
        auto text = "Read-only: schedules added or deleted here are not saved (" + *why + ")";
        items.child(views::labelled(style::error_row(f.t, 12)
                                        .id("schedules-read-only")
                                        .flex_none()
                                        .mb(ui::px(10))
                                        .px_(ui::px(10))
                                        .py(ui::px(7))
                                        .rounded(6)
                                        .bg(f.t.danger_bg)
                                        .text_color(f.t.danger_text)
                                        .line_height(1.4f)
                                        .child(text),
            f, "schedules-read-only", std::string(a11y::role::status), text)
                        .take());
    }
    items.child(schedule_list(f));
    items.child(form(f));
    if (m_error)
        items.child(style::error_row(f.t, 12).flex_none().pt(ui::px(6)).child(m_error->text()).take());

    auto panel = dialog::panel<actions::CloseSchedules>(f, spec, close);
    // In a short window the list gives up its room first; the form stays in sight.
    panel.max_h(ui::px(std::max(240.f, f.window.viewport_size().height - spec.top - 16)));
    panel
        .child(dialog::header(f, spec,
            { "Prompts that run by themselves, once or on a repeat.", 10, true, std::nullopt }, close)
                   .take())
        .child(items.take());
    return dialog::framed(f, spec, std::move(panel), close);
}

}
