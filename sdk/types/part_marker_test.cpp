/*
 * Checks how the marker parts read and write, using one table of cases. Small helpers assemble the
 * JSON, and each row names a type, the text to read and the text or error expected back. Most rows
 * go through the part union, which falls back to keeping the raw JSON; the last group reads the
 * records directly, where the same kinds of faults come out as errors.
 */
#include <tests/support/case_table.hpp>

namespace {

using test_support::cases::Case;
using test_support::cases::run;
using test_support::cases::same;

// The three keys every part begins with.
std::string const marker_ids = R"("id":"p","sessionID":"s","messageID":"m")";
// Written with ".0" because whole doubles come back that way, which lets the same text serve as
// both input and expected output. The row that feeds in 1 and 2 expects this form in return.
std::string const tokens = R"({"input":1.0,"output":2.0,"reasoning":0.0,"cache":{"read":0.0,"write":0.0}})";
// Already in the form the writer gives. The retry row with "ProviderAuthError" and an extra "x"
// key shows the difference: it comes back named "APIError" and without "x".
std::string const api_error = R"({"name":"APIError","data":{"message":"overloaded","isRetryable":true}})";

// Puts the tag first and the ids next, the order in which the union writes a part it could read.
// The rest must be empty or begin with a comma, as it is pasted straight after the ids.
std::string part(std::string_view type, std::string const& rest)
{
    return R"({"type":")" + std::string(type) + R"(",)" + marker_ids + rest + "}";
}

}

TEST(MarkerParts, ReadAndWriteBackByTheirTables)
{
    // Leaves out the optional "tool" and "retrieval" keys, so the row also shows that their
    // absence is accepted and adds nothing on writing.
    std::string const tombstone
        = R"(,"original":"tool","kind":"output","bytes":1024,"reason":"budget","text":"[removed]","time":{"created":5.0})";
    // Numbers left unchanged reveal a part kept raw: the tombstone with bytes 1024.0 keeps
    // "created":5, where one that was read would write 5.0. Error columns count the characters of
    // the assembled text. The ids take 40, so with two braces a missing "snapshot" is reported at
    // the closing brace, column 42. A wrong scalar is reported at its last character: 1e3 ends at
    // column 79. Changing the ids or the key order in a row therefore moves its column.
    run({
        // Through the part union: the tag first, then the three ids, then the record's keys.
        same("Part", part("step-start", "")),
        same("Part", part("step-start", R"(,"snapshot":"abc")")),
        { "Part", R"({"snapshot":"abc",)" + marker_ids + R"(,"type":"step-start"})",
            part("step-start", R"(,"snapshot":"abc")") },
        same("Part",
            part("step-finish",
                R"(,"reason":"stop","snapshot":"a","upstream":"u","cost":0.25,"tokens":)" + tokens)),
        { "Part",
            part("step-finish",
                R"(,"reason":"stop","snapshot":null,"upstream":null,"cost":0,"tokens":{"input":1,"output":2,"reasoning":0,"cache":{"read":0,"write":0}})"),
            part("step-finish", R"(,"reason":"stop","cost":0.0,"tokens":)" + tokens) },
        same("Part", part("snapshot", R"(,"snapshot":"abc")")),
        same("Part", part("patch", R"(,"hash":"h","files":["b.cpp","a.cpp"])")),
        same("Part", part("patch", R"(,"hash":"h","files":[])")),
        same("Part", part("retry", R"(,"attempt":2.0,"error":)" + api_error + R"(,"time":{"created":1.0})")),
        { "Part",
            part("retry",
                R"(,"attempt":2,"error":{"name":"ProviderAuthError","data":{"message":"m","isRetryable":false},"x":1},"time":{"created":1})"),
            part("retry",
                R"(,"attempt":2.0,"error":{"name":"APIError","data":{"message":"m","isRetryable":false}},"time":{"created":1.0})") },
        same("Part", part("compaction", R"(,"auto":true)")),
        same("Part", part("compaction", R"(,"auto":false,"customInstructions":"keep the plan")")),
        same("Part", part("subtask", R"(,"prompt":"p","description":"d","agent":"a")")),
        same("Part", part("subtask", R"(,"prompt":"p","description":"d","agent":"a","command":"c")")),
        same("Part", part("tombstone", tombstone)),
        same("Part",
            part("tombstone",
                R"(,"original":"o","kind":"k","tool":"bash","bytes":-1,"reason":"Budget","retrieval":"r","text":"t","time":{"created":5.0})")),
        // A malformed marker is kept whole by the union.
        same("Part", part("snapshot", "")),
        same("Part", part("patch", R"(,"hash":"h","files":null)")),
        same("Part",
            part("tombstone",
                R"(,"original":"o","kind":"k","bytes":1024.0,"reason":"budget","text":"t","time":{"created":5})")),
        same("Part", part("retry", R"(,"attempt":2,"error":{"name":"APIError"},"time":{"created":1})")),
        // Read alone, each record tells why.
        { "SnapshotPart", "{" + marker_ids + "}", "error: missing field `snapshot` at line 1 column 42" },
        { "StepFinishPart", "{" + marker_ids + R"(,"tokens":)" + tokens + "}",
            "error: missing field `reason` at line 1 column 127" },
        { "PatchPart", "{" + marker_ids + R"(,"hash":"h","files":null})",
            "error: invalid type: null, expected a sequence at line 1 column 65" },
        { "PatchPart", "{" + marker_ids + R"(,"hash":"h","files":[1]})",
            "error: invalid type: integer `1`, expected a string at line 1 column 63" },
        { "CompactionPart", "{" + marker_ids + R"(,"auto":"yes"})",
            "error: invalid type: string \"yes\", expected a boolean at line 1 column 54" },
        { "TombstonePart",
            "{" + marker_ids
                + R"(,"original":"o","kind":"k","bytes":1e3,"reason":"budget","text":"t","time":{"created":5}})",
            "error: invalid type: floating point `1000.0`, expected i64 at line 1 column 79" },
        { "TombstonePart",
            "{" + marker_ids
                + R"(,"original":"o","kind":"k","bytes":1,"reason":null,"text":"t","time":{"created":5}})",
            "error: data did not match any variant of untagged enum TombstoneReason at line 1 column 91" },
        { "TombstonePart",
            "{" + marker_ids
                + R"(,"original":"o","kind":"k","bytes":1,"reason":7,"text":"t","time":{"created":5}})",
            "error: data did not match any variant of untagged enum TombstoneReason at line 1 column 88" },
        { "RetryPart", "{" + marker_ids + R"(,"attempt":1,"error":)" + api_error + R"(,"time":"now"})",
            "error: invalid type: string \"now\", expected struct UserMessageTime at line 1 column 145" },
        { "RetryPart",
            "{" + marker_ids + R"(,"attempt":1,"error":{"data":{"message":"m"}},"time":{"created":1}})",
            "error: missing field `isRetryable` at line 1 column 85" },
        { "TombstoneReason", R"("reverted")", R"("reverted")" },
    });
}
