#pragma once

// The scheduled prompts and their dialog as the view model holds them.

#include <base/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace schedule {

struct Schedule {
    std::string id;
    std::string at; // the when-text: a moment or a cron line
    std::string prompt;
    std::string project;
    std::optional<std::string> last_run; // already formatted in UTC
    std::optional<std::string> next_run;
    bool operator==(Schedule const&) const = default;
};

// The next run of a cron schedule whose run the file had lost, found again after start: the schedule
// by its id and when-text, and the run, formatted in UTC.
struct FoundRun {
    std::string id;
    std::string at;
    std::string next_run;
    bool operator==(FoundRun const&) const = default;
};

struct SchedulesDialog {
    std::optional<std::string> error;
    bool operator==(SchedulesDialog const&) const = default;
};

void json_write(Schedule const&, base::json::Value&);

// The title of a session a scheduled prompt starts: its first line, trimmed, cut to 59 characters
// and "…" when it is longer than 60.
std::string title_of(std::string_view prompt);

}
