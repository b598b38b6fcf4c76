#pragma once

// A scheduled prompt's record, and a next run found again for one: the schedules room keeps the
// list, its saver writes it and a worker's message carries the runs it finds.

#include <optional>
#include <string>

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

}
