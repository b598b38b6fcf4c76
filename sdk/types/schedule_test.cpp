/*
 * Checks how a scheduled task is read and written back, with a close look at the schedule inside
 * it. Two helpers build the text around a spec, task for the input and written for the matching
 * output, so a row shows just the part under test. Other rows spell out the JSON themselves,
 * mainly for missing keys, wrong types and arrays.
 */
#include <sdk/types/schedule.hpp>
#include <tests/support/case_table.hpp>

using test_support::cases::run;

namespace {

// A task with every required key; the schedule line and the tail vary.
std::string task(std::string const& spec, std::string const& tail = "")
{
    // The tail goes in after runCount and must begin with a comma when it isn't empty.
    return R"({"id":"i","title":"t","prompt":"p","directory":"/d","spec":)" + spec
        + R"(,"enabled":true,"createdAt":1,"runCount":3)" + tail + "}";
}

std::string written(std::string const& spec, std::string const& tail = "")
{
    // Same fields as in task, but doubles gain a decimal point: createdAt 1 becomes 1.0 and
    // runCount 3 becomes 3.0. The tail sits before runCount, where the table puts lastRun and
    // nextRun; agent and lastError belong elsewhere, so the row that sets them writes out its full
    // text.
    return R"({"id":"i","title":"t","prompt":"p","directory":"/d","spec":)" + spec
        + R"(,"enabled":true,"createdAt":1.0)" + tail + R"(,"runCount":3.0})";
}

}

TEST(ScheduleRecords, FollowTheirTables)
{
    // Of the two short arrays, the first has 8 elements but is refused with length 10: places 8
    // and 9, counted from 0, are the optional lastRun and nextRun, and 10 is runCount, the first
    // required one missing. The second has 11 and passes, as it lacks just the optional lastError.
    // In objects a null spec passes while an absent one is an error.
    run({
        { "ScheduledTask",
            task(R"({"type":"cron","expr":"0 9 * * 1-5"})",
                R"(,"agent":null,"lastRun":null,"lastError":null)"),
            written(R"({"type":"cron","expr":"0 9 * * 1-5"})") },
        { "ScheduledTask",
            task(R"({"at":2,"type":"once","x":1})",
                R"(,"agent":"a","lastRun":5,"nextRun":6.5,"lastError":"e")"),
            R"({"id":"i","title":"t","prompt":"p","directory":"/d","agent":"a","spec":{"type":"once","at":2.0},)"
            R"("enabled":true,"createdAt":1.0,"lastRun":5.0,"nextRun":6.5,"runCount":3.0,"lastError":"e"})" },
        { "ScheduledTask", task(R"({"type":"every","ms":60000})"),
            written(R"({"type":"every","ms":60000.0})") },
        // A spec no member reads is kept whole, null included.
        { "ScheduledTask", task("null"), written("null") },
        { "ScheduledTask", task(R"({"type":"cron"})"), written(R"({"type":"cron"})") },
        { "ScheduledTask", task(R"({"type":"Cron","expr":"x"})"), written(R"({"type":"Cron","expr":"x"})") },
        { "ScheduledTask", task(R"({"type":"every","ms":"5"})"), written(R"({"type":"every","ms":"5"})") },
        { "ScheduledTask", task(R"("0 9 * * *")"), written(R"("0 9 * * *")") },
        { "ScheduledTask",
            R"({"id":"i","title":"t","prompt":"p","directory":"/d","spec":null,"createdAt":1,"runCount":2.5})",
            "error: missing field `enabled` at line 1 column 93" },
        { "ScheduledTask",
            R"({"id":"i","prompt":"p","directory":"/d","spec":null,"enabled":true,"createdAt":1})",
            "error: missing field `title` at line 1 column 81" },
        { "ScheduledTask",
            R"({"id":"i","title":"t","prompt":"p","directory":"/d","enabled":true,"createdAt":1,"runCount":1})",
            "error: missing field `spec` at line 1 column 94" },
        { "ScheduledTask", R"({"enabled":null})",
            "error: invalid type: null, expected a boolean at line 1 column 15" },
        { "ScheduledTask", R"({"runCount":"3"})",
            "error: invalid type: string \"3\", expected f64 at line 1 column 15" },
        { "ScheduledTask", R"(["i","t","p","/d",null,{"type":"every","ms":1},false,1])",
            "error: invalid length 10, expected struct ScheduledTask with 12 elements at line 1 column 55" },
        { "ScheduledTask", R"(["i","t","p","/d",null,null,false,1,null,null,0])",
            R"({"id":"i","title":"t","prompt":"p","directory":"/d","spec":null,"enabled":false,"createdAt":1.0,"runCount":0.0})" },
    });
}
