#pragma once

// The schedule list's operations, on the list the room holds: adding one with its checks,
// taking the ones fallen due with their runs moved on, and the runs the file lost found again; a
// record's JSON and the title of the session it starts. Times in the records are the UTC texts the
// schedules file keeps.

#include <app/core/schedule.hpp>
#include <app/schedules/times.hpp>

#include <base/json/value.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace schedule {

// Appends a schedule run in `project`, its first run from `now`; the new id, or the message the
// user sees as its text (nothing is added then).
base::Expected<std::string> add_schedule(std::vector<Schedule>&, std::string_view when,
    std::string_view prompt, std::string project, Seconds now, Zone);

// Every schedule whose next run is at or before `now`, once each however many runs it missed:
// its last run becomes `now` and a cron line gets its next run after `now`. Copies as updated.
std::vector<Schedule> take_due_schedules(std::vector<Schedule>&, Seconds now, Zone);

// The cron schedules without a next run (the file lost it) that have one after `now`, with it.
std::vector<FoundRun> find_lost_runs(std::vector<Schedule> const&, Seconds now, Zone);
// Each found run goes on the schedule of its id and when-text while that still has none (one that
// was deleted or took a run meanwhile is left as it is); true when any took one.
bool apply_found_runs(std::vector<Schedule>&, std::vector<FoundRun> const&);

// An optional time as the records keep it ("2026-12-04T09:00:00Z"), and back: a text that does
// not read is none.
std::optional<std::string> iso_opt(std::optional<Seconds>);
std::optional<Seconds> iso_opt(std::optional<std::string> const&);

// A schedule as the automation snapshot lists it.
void json_write(Schedule const&, base::json::Value&);

// The title of a session a scheduled prompt starts: its first line, trimmed, cut to 59 characters
// and "…" when it is longer than 60.
std::string title_of(std::string_view prompt);

}
