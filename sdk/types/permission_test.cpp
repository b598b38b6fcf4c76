/*
 * Reads JSON texts as permission types picked by name and compares what is written back, or the
 * error message, with an expected string. The first test hands its rows to the shared case table:
 * type name, input, expected result, and in one row a fourth entry. The second works with the C++
 * types directly, reading modes into enumerators and writing reply bodies built in code. Together
 * they pin both the wire spelling and the typed view of the same values.
 */
#include <sdk/types/permission.hpp>
#include <tests/support/case_table.hpp>

#include <base/json/codec.hpp>

#include <gtest/gtest.h>

using test_support::cases::run;

namespace {

// Serves as both input and expected output, so its keys must stay in the order the record writes
// them. The metadata puts b before a and mixes 1 with 2.0 to show that free-form JSON keeps its
// key order and number spelling.
std::string const request_full
    = R"({"id":"p1","sessionID":"s1","permission":"bash","patterns":["ls *"],"metadata":{"b":1,"a":[2.0]},"always":["ls"],"tool":{"messageID":"m","callID":"c"}})";

}

// Keys may arrive in a different order, but output follows the record's order; an unknown key such
// as x is skipped and a null tool is left out. When several required fields are absent, the error
// names the first in record order, so an empty object reports id.
TEST(PermissionRecords, FollowTheRecordRules)
{
    // Columns count from 1 and point at the end of the offending token, or at the closing brace
    // for a missing field. In the duplicate id row the second key ends at column 14; that row's
    // fourth entry is an outcome where the later value, q, stands. Modes and actions accept
    // strings outside the known set and write them back unchanged, as with Allow, but a number,
    // boolean or null is an error.
    run({
        { "PermissionRequest", request_full, request_full },
        { "PermissionRequest",
            R"({"always":[],"metadata":{},"patterns":[],"permission":"plan","sessionID":"s","id":"p","tool":null,"x":[{}]})",
            R"({"id":"p","sessionID":"s","permission":"plan","patterns":[],"metadata":{},"always":[]})" },
        { "PermissionRequest", "{}", "error: missing field `id` at line 1 column 2" },
        { "PermissionRequest", R"({"id":"p","sessionId":"s"})",
            "error: missing field `sessionID` at line 1 column 26" },
        { "PermissionRequest", R"({"id":"p","sessionID":"s","permission":"e","patterns":[],"metadata":{}})",
            "error: missing field `always` at line 1 column 71" },
        { "PermissionRequest",
            R"({"id":"p","sessionID":"s","permission":"e","patterns":[],"metadata":null,"always":[]})",
            "error: invalid type: null, expected a map at line 1 column 72" },
        { "PermissionRequest",
            R"({"id":"p","sessionID":"s","permission":"e","patterns":[1],"metadata":{},"always":[]})",
            "error: invalid type: integer `1`, expected a string at line 1 column 56" },
        { "PermissionRequest",
            R"({"id":"p","sessionID":"s","permission":"e","patterns":[],"metadata":{},"always":[],"tool":"t"})",
            "error: invalid type: string \"t\", expected struct PermissionRequestTool at line 1 column 93" },
        { "PermissionRequest",
            R"({"id":"p","id":"q","sessionID":"s","permission":"e","patterns":[],"metadata":{},"always":[]})",
            "error: duplicate field `id` at line 1 column 14",
            R"({"id":"q","sessionID":"s","permission":"e","patterns":[],"metadata":{},"always":[]})" },
        { "PermissionRequestTool", R"({"callID":"c"})",
            "error: missing field `messageID` at line 1 column 14" },
        { "PermissionRequestTool", R"({"messageID":"m"})",
            "error: missing field `callID` at line 1 column 17" },
        { "PermissionRule", R"({"action":"ask","pattern":"*","permission":"edit"})",
            R"({"permission":"edit","pattern":"*","action":"ask"})" },
        { "PermissionRule", R"({"permission":"edit","pattern":"*","action":"Allow"})",
            R"({"permission":"edit","pattern":"*","action":"Allow"})" },
        { "PermissionRule", R"({"permission":"edit","pattern":"*","action":true})",
            "error: data did not match any variant of untagged enum PermissionAction at line 1 column 48" },
        { "PermissionRule", R"({"permission":"edit","action":"deny"})",
            "error: missing field `pattern` at line 1 column 37" },
        { "PermissionMode", R"("plan")", R"("plan")" },
        { "PermissionMode", R"("Plan")", R"("Plan")" },
        { "PermissionMode", R"("dontAsk")", R"("dontAsk")" },
        { "PermissionMode", R"("review")", R"("review")" },
        { "PermissionMode", R"("")", R"("")" },
        { "PermissionMode", "5",
            "error: data did not match any variant of untagged enum PermissionMode at line 1 column 1" },
        { "PermissionMode", "null",
            "error: data did not match any variant of untagged enum PermissionMode at line 1 column 4" },
        { "PermissionReplyBody", R"({"reply":"once"})", R"({"reply":"once"})" },
        { "EventPermissionRepliedPropertiesReply", R"("later")", R"("later")" },
    });
}

TEST(PermissionRecords, KnowTheirValues)
{
    using velquin::types::PermissionMode;
    using velquin::types::PermissionReplyBody;
    using Mode = velquin::types::PermissionModeTraits::Known;
    using Reply = velquin::types::EventPermissionRepliedPropertiesReplyTraits::Known;

    // The star takes the value out of the read result, so this line relies on the text having been
    // accepted.
    EXPECT_EQ(*base::json::read<PermissionMode>(R"("plan")"), Mode::plan);
    // The enumerator has a trailing underscore because default is a C++ keyword; the wire text has
    // none.
    EXPECT_EQ(*base::json::read<PermissionMode>(R"("default")"), Mode::default_);
    // Matching is case-sensitive: Plan is read without error, yet it is not the known mode plan.
    EXPECT_FALSE(base::json::read<PermissionMode>(R"("Plan")")->known());
    // The braces leave the message unset, and an unset message is omitted, not written as null.
    EXPECT_EQ(base::json::to_text(PermissionReplyBody { Reply::once, {} }), R"({"reply":"once"})");
    EXPECT_EQ(base::json::to_text(PermissionReplyBody { Reply::always, {} }), R"({"reply":"always"})");
    // A set message follows the reply, with its inner quotes escaped; the backslashes in the raw
    // string are literally part of the expected text.
    EXPECT_EQ(base::json::to_text(PermissionReplyBody { Reply::reject, "not \"now\"" }),
        R"({"reply":"reject","message":"not \"now\""})");
}
