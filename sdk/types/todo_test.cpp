#include <sdk/types/todo.hpp>
#include <tests/support/case_table.hpp>

#include <gtest/gtest.h>

using test_support::cases::run;

// sessionID is in neither table, so it is dropped on the way through.
TEST(TodoRecords, FollowTheRecordRules)
{
    // The empty status and the odd priority show that both are free text, and the empty blocked_by
    // that a set list is written even with nothing in it.
    std::string todo
        = R"({"content":"c","activeForm":"doing c","status":"","priority":"odd","id":"1","blocks":["2"],"blocked_by":[]})";
    // metadata has z before a, so sorting its keys would show, and its inner null stays. updated
    // is 2.0 rather than 2 to match the written form.
    std::string item
        = R"({"id":"w","subject":"s","description":"d","activeForm":"a","status":"in_progress","owner":"o","blocks":[],"blocked_by":["x"],"metadata":{"z":1,"a":null},"created":1.5,"updated":2.0})";
    // A wrong value is reported where it ends: the priority 1 follows 39 characters, so column 40.
    // A missing key is reported at the closing brace, column 101 for the work item without blocks.
    run({
        { "Todo", R"({"id":"1","priority":"high","status":"pending","content":"c","sessionID":"s"})",
            R"({"content":"c","status":"pending","priority":"high","id":"1"})" },
        { "Todo", todo, todo },
        { "Todo", R"({"content":"c","status":"s","priority":"p","id":"1","blocks":null})",
            R"({"content":"c","status":"s","priority":"p","id":"1"})" },
        { "Todo", "{}", "error: missing field `content` at line 1 column 2" },
        { "Todo", R"({"content":"c","priority":"p","id":"1"})",
            "error: missing field `status` at line 1 column 39" },
        { "Todo", R"({"content":"c","status":"s","priority":1,"id":"1"})",
            "error: invalid type: integer `1`, expected a string at line 1 column 40" },
        { "Workitem", item, item },
        { "Workitem",
            R"({"id":"w","subject":"s","description":"d","status":"blocked","blocks":[],"blocked_by":[],"metadata":null,"created":1,"updated":2,"sessionID":"s"})",
            R"({"id":"w","subject":"s","description":"d","status":"blocked","blocks":[],"blocked_by":[],"created":1.0,"updated":2.0})" },
        { "Workitem",
            R"({"id":"w","subject":"s","description":"d","status":"pending","blocks":[],"blocked_by":[],"metadata":{},"created":1,"updated":2})",
            R"({"id":"w","subject":"s","description":"d","status":"pending","blocks":[],"blocked_by":[],"metadata":{},"created":1.0,"updated":2.0})" },
        { "Workitem", "{}", "error: missing field `id` at line 1 column 2" },
        { "Workitem",
            R"({"id":"w","subject":"s","description":"d","status":"pending","blocked_by":[],"created":1,"updated":2})",
            "error: missing field `blocks` at line 1 column 101" },
        { "Workitem",
            R"({"id":"w","subject":"s","description":"d","status":2,"blocks":[],"blocked_by":[],"created":1,"updated":2})",
            "error: data did not match any variant of untagged enum WorkitemStatus at line 1 column 52" },
        { "Workitem",
            R"({"id":"w","subject":"s","description":"d","status":"pending","blocks":null,"blocked_by":[],"created":1,"updated":2})",
            "error: invalid type: null, expected a sequence at line 1 column 74" },
        { "Workitem",
            R"({"id":"w","subject":"s","description":"d","status":"pending","blocks":[],"blocked_by":[],"metadata":"m","created":1,"updated":2})",
            "error: invalid type: string \"m\", expected a map at line 1 column 103" },
    });
}
