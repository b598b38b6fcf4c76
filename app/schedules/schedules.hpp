#pragma once

// The scheduled tasks dialog: the stored schedules, one row each with its next or last run and
// its delete button, and the form that adds one; adding, deleting and taking the due schedules.
// The room keeps the schedules and the form's refusal, written by its own operations alone, the
// form's fields and the sender that hands the list to its saver; the dialog's open flag is the
// overlay store's.

#include <app/core/editing.hpp>
#include <app/core/schedule.hpp>
#include <app/core/services.hpp>
#include <app/schedules/times.hpp>

#include <base/channel.hpp>
#include <base/error.hpp>
#include <base/json/value.hpp>

#include <ui/element.hpp>
#include <ui/focus.hpp>
#include <ui/list.hpp>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace views {
struct Frame;
}

namespace schedules {

using Tx = base::Sender<std::vector<schedule::Schedule>>;

class Schedules {
public:
    explicit Schedules(Tx tx)
        : m_tx(std::move(tx))
    {
    }

    // The schedules as the file held them at start; the next runs it lost are looked for at `now`.
    void start(Services&, std::vector<schedule::Schedule> stored, schedule::Seconds now);
    std::vector<schedule::Schedule> const& list() const { return m_schedules; }

    // Opening the dialog: the message goes, and the fields are made unless the form is there.
    void open(Services&, RootCx&);
    // The form's fields, the time and the prompt: the dialog is drawn only with them.
    void show_form(Editing when, Editing prompt);
    // The form's fields go with the dialog; true when there were any.
    bool close();
    bool has_form() const { return m_form.has_value(); }
    // Where the focus goes as the dialog opens: the time field, none without the form.
    std::optional<ui::FocusHandle> focus_target(RootCx&) const;
    // The dialog, none while it is closed or has no form (view.cpp).
    std::optional<ui::AnyElement> dialog(views::Frame&);

    // Its commands: a schedule for the active project, its first run from now: {"ok": true,
    // "id": ...}, or the refusal, which the dialog then shows; deleting every schedule of an id,
    // refused when there is none. The list goes to the saver.
    base::json::Value run(Services&, model::Command::CreateSchedule&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::DeleteSchedule&, ui::Window&, RootCx&);
    // The schedules fallen due at `now`, their runs moved on; the list goes to the saver when any were.
    std::vector<schedule::Schedule> take_due(Services&, schedule::Seconds now);
    // Those runs on the schedules still without one; the list goes to the saver when any took one,
    // and the answer is whether any did.
    bool runs_found(Services&, std::vector<schedule::FoundRun> const&);
    // Its part of the automation snapshot, "schedules".
    void write_snapshot(base::json::Object&) const;

private:
    friend struct Testing; // the tests' and the screens' way to set the records directly

    base::json::Value create(Services&, std::string_view at, std::string_view prompt, schedule::Seconds now);
    base::json::Value remove(std::string_view id);
    // The cron schedules whose next run the file lost get one after `now`, found on a worker thread
    // (a rare line costs some time) and sent back as Msg::RunsFound: the list shows at once, those
    // rows as not scheduled, and none of them falls due until its run is there.
    void find_lost_runs(Services&, schedule::Seconds now);
    struct Form {
        Editing when;
        Editing prompt;
    };

    // Runs the form as a create_schedule command; a refusal stays under the form, a schedule
    // made empties both fields.
    void submit(Services&, ui::Window&, RootCx&);
    Editing field(Services&, std::string target, std::string placeholder, RootCx&);
    void save(std::vector<schedule::Schedule> const&);
    // The virtual list follows the schedules' ids: only where they changed are rows measured anew.
    void follow(std::vector<schedule::Schedule> const&);
    // The dialog's parts (view.cpp): the list of schedules and the form that adds one.
    ui::AnyElement schedule_list(views::Frame&);
    ui::AnyElement form(views::Frame&);

    std::vector<schedule::Schedule> m_schedules;
    // The form's last refusal, shown under it until it is opened again or a schedule is made.
    std::optional<base::Error> m_error;
    Tx m_tx;
    std::optional<Form> m_form;
    ui::ListState m_list { 0 };
    std::vector<std::string> m_keys; // the ids the list last showed
};

// A row's texts: the prompt's first line cut at 60 characters, and "Next: …", "Ran: …" or
// "Not scheduled", with " · repeats (…)" for a cron line.
std::string schedule_title(std::string_view prompt);
std::string schedule_status(schedule::Schedule const&);
bool is_cron_line(std::string_view at);
// Unix seconds in local time, "YYYY-MM-DD HH:MM".
std::string local_minute(std::time_t seconds);

}
