/*
 * Models a task as a record whose schedule is a variant of three kinds plus a catch-all. Code that
 * looks at a schedule has to handle base::json::Unknown too, because an unfamiliar or malformed
 * spec arrives there and the task itself still reads.
 */
#pragma once

// The engine's own scheduled prompts, as its schedule events carry them.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <optional>
#include <string>
#include <variant>

namespace velquin::types {

struct ScheduledTaskSpecCron {
    // Plain text: the record does no check that it is a valid cron expression.
    std::string expr;
    bool operator==(ScheduledTaskSpecCron const&) const = default;
};
BASE_JSON_DECLARE(ScheduledTaskSpecCron);

struct ScheduledTaskSpecOnce {
    double at = 0;
    bool operator==(ScheduledTaskSpecOnce const&) const = default;
};
BASE_JSON_DECLARE(ScheduledTaskSpecOnce);

struct ScheduledTaskSpecEvery {
    double ms = 0;
    bool operator==(ScheduledTaskSpecEvery const&) const = default;
};
BASE_JSON_DECLARE(ScheduledTaskSpecEvery);

// When the task runs, told by "type"; any other value, null included, is kept whole.
struct ScheduledTaskSpec : std::variant<ScheduledTaskSpecCron, ScheduledTaskSpecOnce, ScheduledTaskSpecEvery,
                               base::json::Unknown> {
    using variant::variant;
};
BASE_JSON_DECLARE(ScheduledTaskSpec);

struct ScheduledTask {
    std::string id;
    std::string title;
    std::string prompt;
    std::string directory;
    std::optional<std::string> agent;
    // Starts out as its first alternative, a ScheduledTaskSpecCron with an empty expr. The key
    // must be present, but null is accepted and kept as Unknown.
    ScheduledTaskSpec spec;
    bool enabled = false;
    double created_at = 0;
    std::optional<double> last_run;
    std::optional<double> next_run;
    // A count held as a double: 3 is written back as 3.0.
    double run_count = 0;
    std::optional<std::string> last_error;
    bool operator==(ScheduledTask const&) const = default;
};
BASE_JSON_DECLARE(ScheduledTask);

}
