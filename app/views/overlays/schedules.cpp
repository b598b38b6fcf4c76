// The scheduled tasks dialog: the stored schedules, one row each with its next or last run and
// its delete button, and the form that adds one.

#include <app/views/overlays/overlays.hpp>

#include <app/core/actions.hpp>
#include <app/keys/controls.hpp>
#include <app/model/text.hpp>
#include <app/widgets/text_field.hpp>

#include <cstdio>
#include <ctime>

namespace views {

namespace {

    using model::Command;

    // A UTC time as the schedules hold it ("2026-12-16T09:00:00Z", seconds optional), as Unix seconds.
    std::optional<std::time_t> utc_seconds(std::string_view text)
    {
        // Zeroed first, since sscanf fills only the fields it reaches and timegm reads others too.
        std::tm tm {};
        int seconds = 0;
        char zone = 0;
        // A string_view need not end in a null character, which sscanf relies on, hence the copy.
        std::string s(text);
        // The count of converted fields tells the forms apart. "2026-12-16T09:00:00Z" gives 7 and
        // "2026-12-16T09:00:00" gives 6, while "2026-12-16T09:00Z" stops at the missing colon with
        // 5 and goes on to the second pattern.
        int n = std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
            &tm.tm_hour, &tm.tm_min, &seconds, &zone);
        if (n == 6 || (n == 7 && zone != 'Z'))
            return std::nullopt; // a local time without its zone is not ours
        if (n != 7) {
            n = std::sscanf(s.c_str(), "%d-%d-%dT%d:%d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                &tm.tm_min, &zone);
            // Here the zone letter is the sixth field, so "2026-12-16T09:00" converts only 5 and
            // is turned away as well.
            if (n != 6 || zone != 'Z')
                return std::nullopt;
            seconds = 0;
        }
        // struct tm counts years from 1900 and months from zero, so 2026-12 becomes 126 and 11.
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        tm.tm_sec = seconds;
        // timegm takes the fields as UTC; mktime would read them in the machine's zone and shift
        // the result.
        return timegm(&tm);
    }

    // A time that cannot be parsed is shown just as it is stored, so the row still tells the user
    // something.
    std::string when_text(std::string const& stored)
    {
        auto seconds = utc_seconds(stored);
        if (!seconds)
            return stored;
        return local_minute(*seconds);
    }

}

std::string local_minute(std::time_t seconds)
{
    // localtime_r fills this local struct, where localtime would return a buffer shared by the
    // whole process.
    std::tm tm {};
    localtime_r(&seconds, &tm);
    // "2026-12-16 09:00" needs 16 characters and the ending null; snprintf cuts off anything
    // beyond the array.
    char out[48];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min);
    return out;
}

// Checks the shape only: five words made of digits and the signs * / , and -. "0 9 * * 1-5"
// passes; "2026-12-16T09:00" fails at the T, and so do day names such as MON. Number ranges are
// not looked at.
bool is_cron_line(std::string_view at)
{
    std::size_t words = 0;
    bool in_word = false;
    for (char c : at) {
        bool blank = c == ' ' || c == '\t';
        if (blank) {
            in_word = false;
            continue;
        }
        bool allowed = (c >= '0' && c <= '9') || c == '*' || c == '/' || c == ',' || c == '-';
        if (!allowed)
            return false;
        // A word counts at its first character, so doubled, leading or trailing blanks do not
        // change the total.
        if (!in_word)
            ++words;
        in_word = true;
    }
    return words == 5;
}

// A next run takes precedence over a last one. The repeat note is added on its own test, so a cron
// line with neither time reads "Not scheduled" followed by its pattern.
std::string schedule_status(schedule::Schedule const& s)
{
    std::string line = s.next_run ? "Next: " + when_text(*s.next_run)
        : s.last_run              ? "Ran: " + when_text(*s.last_run)
                                  : std::string("Not scheduled");
    if (is_cron_line(s.at))
        line += " \u00b7 repeats (" + s.at + ")";
    return line;
}

std::string schedule_title(std::string_view prompt)
{
    // Without a newline find returns npos, and substr then takes the whole prompt.
    auto line = model::trim(prompt.substr(0, prompt.find('\n')));
    std::size_t chars = 0, cut = line.size();
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only the others are counted. The
    // counter reads 59 when the 60th character begins, and cut keeps that byte position, so a
    // character is never split.
    for (std::size_t i = 0; i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && chars++ == 59)
            cut = i;
    // Sixty characters fit unchanged. With 61, the first 59 and the ellipsis make 60 again.
    if (chars <= 60)
        return std::string(line);
    return std::string(line.substr(0, cut)) + "\u2026";
}

ui::Div schedule_row(Frame& f, std::size_t index, schedule::Schedule const& s)
{
    // One click sends DeleteSchedule at once; there is no confirming step as in the plugin rows.
    auto remove = controls::icon_button_sized("schedule-remove-" + s.id, f.t, 26)
                      .child(trash_icon(f.t.text_faint).take())
                      .on_click(on_click(f.self, command(Command::DeleteSchedule { s.id })));
    auto text = dialog::row_text(1)
                    .child(ui::div()
                               .truncate()
                               .text_size(f.sz(13))
                               .text_color(f.t.text)
                               .child(schedule_title(s.prompt))
                               .take())
                    .child(ui::div()
                               .truncate()
                               .text_size(f.sz(12))
                               .text_color(f.t.text_muted)
                               .child(schedule_status(s))
                               .take());
    return dialog::card_row(f, "schedule-" + s.id, index, std::move(text), std::move(remove));
}

namespace {

    // Runs the form as a create_schedule command; a refusal stays under the form.
    void submit(Root& r, ui::Window& w, RootCx& cx)
    {
        // The fields are told apart by position, the time first and the prompt second, so any
        // other count is ignored.
        if (r.schedule_fields.size() != 2)
            return;
        // These are copies of the field texts, so moving them into the command leaves what the
        // user typed in place.
        auto when = r.schedule_fields[0].field.read(cx).text;
        auto prompt = r.schedule_fields[1].field.read(cx).text;
        auto result = r.dispatch(
            Command::CreateSchedule { std::move(when), std::move(prompt) }, Feedback::silent(), w, cx);
        // A result that is no object, or has no error entry, gives a null pointer here and counts
        // as success, which clears the message of an earlier attempt.
        auto const* o = result.if_object();
        auto const* error = o ? o->if_contains("error") : nullptr;
        if (error && error->is_string())
            r.model.schedules_dialog.error = std::string(error->as_string());
        else
            r.model.schedules_dialog.error.reset();
        // Both outcomes change what is drawn, as the error line either appears or goes away.
        w.refresh();
    }

    // The same id is given to adopt, along with the field's own focus handle, and to the
    // accessible label, so both refer to one element.
    ui::Div form_field(Frame& f, std::string const& id, std::string label, Editing const& e)
    {
        adopt(f, id, 800, e.field.read(f.cx).focus_handle);
        auto box = ui::div().flex_none().text_size(f.sz(13)).child(ui::ViewElement(ui::view(e.field)));
        return labelled(std::move(box), f, id, std::string(a11y::role::input), std::move(label));
    }

}

std::optional<ui::AnyElement> schedules_dialog(Frame& f)
{
    auto& r = f.root;
    auto const& d = r.model.schedules_dialog;
    // Both fields must exist before they are indexed below. submit repeats the test, because it
    // runs later, at the click.
    if (!r.overlays.is_open(Overlay::schedules) || r.schedule_fields.size() != 2)
        return std::nullopt;
    dialog::Spec spec {
        .name = "schedules", .key_context = "Schedules", .title = "Scheduled tasks", .width = 560, .top = 72
    };
    auto close = command(Command::CloseSchedules {});

    auto items = dialog::body(spec.name, 520);
    auto const& list = r.model.schedules;
    if (list.empty()) {
        items.child(dialog::empty_card(f, "No scheduled tasks yet.").take());
    } else {
        auto rows = dialog::card(f);
        for (std::size_t i = 0; i < list.size(); ++i)
            rows.child(schedule_row(f, i, list[i]).take());
        items.child(rows.take());
    }
    // submit is passed as a plain function and reads the fields when clicked, so it sends the text
    // of that moment.
    auto add = text_button(f, "schedule-add", "Add", false).on_click(on_click(f.self, submit));
    // The form joins the same body as the rows. Its hint starts from a zero basis and may shrink
    // to nothing, so it takes the room left of the Add button and cannot push the button out.
    items.child(ui::div()
                    .flex_col()
                    .flex_none()
                    .gap(ui::rems(0.5f))
                    .pt(ui::px(14))
                    .child(form_field(f, "schedule-when", "When", r.schedule_fields[0]).take())
                    .child(form_field(f, "schedule-prompt", "Prompt", r.schedule_fields[1]).take())
                    .child(ui::div()
                               .flex_row()
                               .items_center()
                               .justify_between()
                               .gap(ui::rems(0.75f))
                               .child(ui::div()
                                          .flex_grow(1)
                                          .flex_shrink(1)
                                          .flex_basis(ui::px(0))
                                          .min_w(ui::px(0))
                                          .text_size(f.sz(12))
                                          .text_color(f.t.text_faint)
                                          .child(std::string(
                                              "Runs in a new session in this project. Cron uses local time."))
                                          .take())
                               .child(add.take())
                               .take())
                    .take());
    // Placed after the form in the body, next to the fields it is about, while the plugins dialog
    // shows its error above the lists.
    if (d.error)
        items.child(
            ui::div().pt(ui::px(6)).text_size(f.sz(12)).text_color(f.t.danger).child(*d.error).take());

    auto panel = dialog::panel<actions::CloseSchedules>(f, spec, close);
    panel
        .child(dialog::header(f, spec,
            { "Prompts that run by themselves, once or on a repeat.", 10, true, std::nullopt }, close)
                   .take())
        .child(dialog::scrolling(f, spec.name, std::move(items)));
    return dialog::framed(f, spec, std::move(panel), close);
}

}
