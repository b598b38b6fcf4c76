/*
 * Gives the scheduled task and its three kinds of schedule their JSON form. The kinds have a table
 * each for their own fields, and ScheduledTaskSpec joins them by the value of "type", which is put
 * in front on writing. ScheduledTask then uses the union as one required key.
 */
#include <sdk/types/schedule.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// These tables don't list "type", since the union reads and writes it. The tag alone isn't enough
// to pick a kind: {"type":"cron"} has no expr, so it lands in base::json::Unknown and is written
// back unchanged instead of failing the whole task.
BASE_JSON_RECORD(ScheduledTaskSpecCron, "ScheduledTaskSpecCron", json::short_array_tells_place,
    json::key("expr", &ScheduledTaskSpecCron::expr, json::required))

BASE_JSON_RECORD(ScheduledTaskSpecOnce, "ScheduledTaskSpecOnce", json::short_array_tells_place,
    json::key("at", &ScheduledTaskSpecOnce::at, json::required))

BASE_JSON_RECORD(ScheduledTaskSpecEvery, "ScheduledTaskSpecEvery", json::short_array_tells_place,
    json::key("ms", &ScheduledTaskSpecEvery::ms, json::required))

BASE_JSON_TAGGED(ScheduledTaskSpec, "ScheduledTaskSpec", "type", json::tag<ScheduledTaskSpecCron>("cron"),
    json::tag<ScheduledTaskSpecOnce>("once"), json::tag<ScheduledTaskSpecEvery>("every"))

BASE_JSON_RECORD(ScheduledTask, "ScheduledTask", json::short_array_tells_place,
    json::key("id", &ScheduledTask::id, json::required),
    json::key("title", &ScheduledTask::title, json::required),
    json::key("prompt", &ScheduledTask::prompt, json::required),
    json::key("directory", &ScheduledTask::directory, json::required),
    json::key("agent", &ScheduledTask::agent, json::optional),
    json::key("spec", &ScheduledTask::spec, json::required),
    json::key("enabled", &ScheduledTask::enabled, json::required),
    json::key("createdAt", &ScheduledTask::created_at, json::required),
    json::key("lastRun", &ScheduledTask::last_run, json::optional),
    json::key("nextRun", &ScheduledTask::next_run, json::optional),
    json::key("runCount", &ScheduledTask::run_count, json::required),
    json::key("lastError", &ScheduledTask::last_error, json::optional))

}
