// The scheduled tasks' state: the list kept at start, opening the form with its fields, its
// submission, adding, deleting and taking the due schedules, the snapshot's part, and the texts of a row.

#include <app/schedules/schedules.hpp>

#include <app/core/reply.hpp>
#include <app/core/threads.hpp>
#include <app/model/session_list.hpp>
#include <app/model/text.hpp>
#include <app/schedules/list.hpp>
#include <app/widgets/text_field.hpp>

#include <base/json/codec.hpp>

#include <ui/window.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace schedules {

namespace {

    // The room's tests keep their own copy of both placeholders and look for them on the screen,
    // so the texts change together.
    constexpr char const* when_placeholder = "When: 2026-12-04T09:00, or cron 0 9 * * 1-5";
    constexpr char const* prompt_placeholder = "Prompt to run";

    // A stored text that does not read is shown as it stands, so an odd record still shows
    // something in its row; no text at all gives an empty one.
    std::string when_text(std::optional<std::string> const& stored)
    {
        auto seconds = schedule::iso_opt(stored);
        if (!seconds)
            return stored.value_or("");
        return local_minute(*seconds);
    }

}

void Schedules::start(Services& s, std::vector<schedule::Schedule> stored, schedule::Seconds now)
{
    // The list has to be in place first, since the search for lost runs reads it from the member.
    m_schedules = std::move(stored);
    find_lost_runs(s, now);
}

void Schedules::open(Services& s, RootCx& cx)
{
    // Cleared before the early return, so that opening an open dialog drops the old refusal yet
    // keeps the form and what was typed.
    m_error.reset();
    if (m_form)
        return;
    auto when = field(s, "schedule-when", when_placeholder, cx);
    auto prompt = field(s, "schedule-prompt", prompt_placeholder, cx);
    m_form = Form { std::move(when), std::move(prompt) };
}

Editing Schedules::field(Services& s, std::string target, std::string placeholder, RootCx& cx)
{
    auto entity = cx.app().new_entity<text_field::TextField>([&](text_field::TextField::Cx& fcx) {
        auto f = text_field::TextField::new_(fcx, "");
        f.placeholder = std::move(placeholder);
        f.frameless = true; // the form's box around it is its frame
        return f;
    });
    Editing e { std::move(target), entity, {} };
    // Enter in either field adds, Escape closes; the room lives in the root, which the link
    // reaches only while it lives.
    e.subscriptions.push_back(cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(entity,
        [this, link = s.link()](
            ui::Entity<text_field::TextField>&, text_field::TextFieldEvent const& event, ui::App& app) {
            auto* window = app.window();
            if (!window || std::holds_alternative<text_field::TextFieldEvent::Changed>(event.value))
                return;
            (void)link.update(app, [&](Services& root, RootCx& rcx) {
                // Changed was sorted out above, so whatever is not Submit closes the dialog here;
                // a new kind of event would do so too unless it gets its own branch.
                if (std::holds_alternative<text_field::TextFieldEvent::Submit>(event.value)) {
                    submit(root, *window, rcx);
                    root.publish(*window, rcx);
                } else {
                    (void)root.dispatch(model::Command::CloseSchedules {}, Feedback::silent(), *window, rcx);
                }
            });
        }));
    return e;
}

void Schedules::show_form(Editing when, Editing prompt)
{
    m_form = Form { std::move(when), std::move(prompt) };
}

bool Schedules::close()
{
    // The exchange empties the member before the old form is destroyed, and its old value tells
    // whether there was a form to close.
    return std::exchange(m_form, std::nullopt).has_value();
}

std::optional<ui::FocusHandle> Schedules::focus_target(RootCx& cx) const
{
    if (!m_form)
        return std::nullopt;
    return m_form->when.field.read(cx).focus_handle;
}

void Schedules::submit(Services& s, ui::Window& w, RootCx& cx)
{
    if (!m_form)
        return;
    auto when = m_form->when.field.read(cx).text();
    auto prompt = m_form->prompt.field.read(cx).text();
    // The form goes through the same command as other callers, so its checks, its saving and its
    // message are those of create.
    auto result = s.dispatch(
        model::Command::CreateSchedule { std::move(when), std::move(prompt) }, Feedback::silent(), w, cx);
    // Success is read from the answer's "ok". An answer that is no object, or has no true "ok",
    // counts as refused and leaves both texts in the fields.
    auto const* o = result.if_object();
    auto const* made = o ? o->if_contains("ok") : nullptr;
    // The dispatch may have closed the dialog; a schedule made leaves an empty form behind.
    if (made && made->is_bool() && made->as_bool() && m_form) {
        for (auto* e : { &m_form->when, &m_form->prompt })
            e->field.update(cx.app(),
                [](text_field::TextField& f, text_field::TextField::Cx& fcx) { f.set_text("", fcx); });
    }
    w.refresh();
}

// Adds in the active project, reading the time in the local zone. A refusal changes nothing in the
// list, so nothing is saved; its message is both kept for the dialog and returned. A success
// clears that message, even one left by an earlier refusal.
base::json::Value Schedules::create(
    Services& s, std::string_view at, std::string_view prompt, schedule::Seconds now)
{
    auto made = schedule::add_schedule(
        m_schedules, at, prompt, s.session_list().active_project(), now, schedule::Zone::local());
    if (!made) {
        m_error = made.error();
        return err(made.error().text());
    }
    m_error.reset();
    save(m_schedules);
    base::json::Object o;
    o["ok"] = true;
    o["id"] = *made;
    return o;
}

base::json::Value Schedules::remove(std::string_view id)
{
    // The count of erased entries tells an unknown id from a deleted one, so a failed delete hands
    // the saver nothing.
    auto gone = std::erase_if(m_schedules, [&](schedule::Schedule const& x) { return x.id == id; });
    if (gone == 0)
        return err("no such schedule: " + std::string(id));
    save(m_schedules);
    return ok();
}

base::json::Value Schedules::run(Services& s, model::Command::CreateSchedule& c, ui::Window& w, RootCx&)
{
    // std::time gives -1 when it fails; the floor of 0 keeps the time from being negative.
    auto made = create(s, c.at, c.prompt, std::max<std::time_t>(std::time(nullptr), 0));
    w.refresh();
    return made;
}

base::json::Value Schedules::run(Services&, model::Command::DeleteSchedule& c, ui::Window& w, RootCx&)
{
    auto removed = remove(c.id);
    w.refresh();
    return removed;
}

void Schedules::write_snapshot(base::json::Object& o) const
{
    o["schedules"] = base::json::to_value(m_schedules);
}

// The list with its runs moved on goes to the saver before the caller gets the due copies to
// start. A call that finds nothing due saves nothing, so idle ticks cause no writes.
std::vector<schedule::Schedule> Schedules::take_due(Services&, schedule::Seconds now)
{
    auto due = schedule::take_due_schedules(m_schedules, now, schedule::Zone::local());
    if (!due.empty())
        save(m_schedules);
    return due;
}

void Schedules::find_lost_runs(Services& s, schedule::Seconds now)
{
    // Copies, because the worker must not read the member while the window's thread changes it. A
    // one-off that has run also lacks a next run, hence the test for a cron line.
    std::vector<schedule::Schedule> lost;
    for (auto const& x : m_schedules)
        if (!x.next_run && is_cron_line(x.at))
            lost.push_back(x);
    if (lost.empty())
        return;
    // With no sender to use, a fresh channel stands in whose receiver is gone at once: the search
    // still runs, but its result reaches nobody.
    MsgTx tx = s.tx() ? *s.tx() : base::channel<Msg>().first;
    // Handed to the thread below without a move, so that it still holds its list when the fallback
    // has to call it here.
    auto find = [lost = std::move(lost), now, tx]() mutable {
        tx.send(Msg::RunsFound { schedule::find_lost_runs(lost, now, schedule::Zone::local()) });
    };
    // Without a thread they are found here rather than never.
    if (!spawn_detached(find)) {
        std::fprintf(
            stderr, "schedules: %s; the lost next runs are found on the window's thread\n", no_thread_text);
        find();
    }
}

// The list may have changed since the search began, so only runs that were really taken count. A
// late copy of the same runs gives false, with no save and no stale snapshot.
bool Schedules::runs_found(Services& s, std::vector<schedule::FoundRun> const& runs)
{
    if (!schedule::apply_found_runs(m_schedules, runs))
        return false;
    save(m_schedules);
    s.mark_snapshot_stale();
    return true;
}

// Each call hands over a copy of the whole list, not a change to it, so the saver shares no data
// with the window's thread.
void Schedules::save(std::vector<schedule::Schedule> const& list)
{
    // A saver that is gone drops the copy; the list in memory stays as it is.
    (void)m_tx.send(list);
}

std::string local_minute(std::time_t seconds)
{
    // The stored times are UTC and the rows show local ones: 2026-12-16T09:00:00Z reads
    // "2026-12-16 10:00" in Berlin. Seconds are dropped, not rounded.
    auto p = schedule::Zone::local().parts(seconds);
    char out[64];
    std::snprintf(out, sizeof out, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(p.year), p.month,
        p.day, p.hour, p.minute);
    return out;
}

bool is_cron_line(std::string_view at)
{
    // Only the kind of the result matters here, not the moment it means, so a fixed zone will do.
    // A text that does not parse is no cron line.
    auto when = schedule::parse_when(at, schedule::Zone::utc());
    return when && std::holds_alternative<schedule::Cron>(*when);
}

// A next run wins over a last one, so a repeat that has run shows what comes next, while a one-off
// that was taken shows "Ran". With neither, a cron line gives "Not scheduled" and its repeat text.
std::string schedule_status(schedule::Schedule const& s)
{
    std::string line = s.next_run ? "Next: " + when_text(s.next_run)
        : s.last_run              ? "Ran: " + when_text(s.last_run)
                                  : std::string("Not scheduled");
    if (is_cron_line(s.at))
        line += " \u00b7 repeats (" + std::string(model::trim(s.at)) + ")";
    return line;
}

std::string schedule_title(std::string_view prompt)
{
    return schedule::title_of(prompt);
}

}
