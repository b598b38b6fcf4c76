/*
 * Holds the JSON tables for the parts that mark events in a message, such as steps, snapshots,
 * retries and compactions, rather than carry its text. Each record starts with the same three
 * keys, its own id and those of its session and message. None lists "type", because the `Part`
 * union picks the record by that tag before the table is used. A marker that lacks a required key,
 * for example a step-finish without `cost`, does not fail the message: the union keeps it whole as
 * an unknown part.
 */
#include <sdk/types/part_marker.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// Only the type is named, so the spellings belong to the enum itself and not to this line. In the
// tables that follow, the quoted key is the form on the wire and may differ from the member:
// `auto` is a C++ keyword, hence `auto_`. The same key can carry a different rule in each record:
// `snapshot` is optional when a step starts or finishes but required in the snapshot part. Making
// an optional key required would turn parts that lack it into unknown ones, and moving a key
// changes the order written.
BASE_JSON_ENUM(TombstoneReason)

BASE_JSON_RECORD(StepStartPart, "StepStartPart", json::key("id", &StepStartPart::id, json::required),
    json::key("sessionID", &StepStartPart::session_id, json::required),
    json::key("messageID", &StepStartPart::message_id, json::required),
    json::key("snapshot", &StepStartPart::snapshot, json::optional))

BASE_JSON_RECORD(StepFinishPart, "StepFinishPart", json::key("id", &StepFinishPart::id, json::required),
    json::key("sessionID", &StepFinishPart::session_id, json::required),
    json::key("messageID", &StepFinishPart::message_id, json::required),
    json::key("reason", &StepFinishPart::reason, json::required),
    json::key("snapshot", &StepFinishPart::snapshot, json::optional),
    json::key("upstream", &StepFinishPart::upstream, json::optional),
    json::key("cost", &StepFinishPart::cost, json::required),
    json::key("tokens", &StepFinishPart::tokens, json::required))

BASE_JSON_RECORD(SnapshotPart, "SnapshotPart", json::key("id", &SnapshotPart::id, json::required),
    json::key("sessionID", &SnapshotPart::session_id, json::required),
    json::key("messageID", &SnapshotPart::message_id, json::required),
    json::key("snapshot", &SnapshotPart::snapshot, json::required))

BASE_JSON_RECORD(PatchPart, "PatchPart", json::key("id", &PatchPart::id, json::required),
    json::key("sessionID", &PatchPart::session_id, json::required),
    json::key("messageID", &PatchPart::message_id, json::required),
    json::key("hash", &PatchPart::hash, json::required),
    json::key("files", &PatchPart::files, json::required))

BASE_JSON_RECORD(RetryPart, "RetryPart", json::key("id", &RetryPart::id, json::required),
    json::key("sessionID", &RetryPart::session_id, json::required),
    json::key("messageID", &RetryPart::message_id, json::required),
    json::key("attempt", &RetryPart::attempt, json::required),
    json::key("error", &RetryPart::error, json::required),
    json::key("time", &RetryPart::time, json::required))

BASE_JSON_RECORD(CompactionPart, "CompactionPart", json::key("id", &CompactionPart::id, json::required),
    json::key("sessionID", &CompactionPart::session_id, json::required),
    json::key("messageID", &CompactionPart::message_id, json::required),
    json::key("auto", &CompactionPart::auto_, json::required),
    json::key("customInstructions", &CompactionPart::custom_instructions, json::optional))

BASE_JSON_RECORD(SubtaskPart, "SubtaskPart", json::key("id", &SubtaskPart::id, json::required),
    json::key("sessionID", &SubtaskPart::session_id, json::required),
    json::key("messageID", &SubtaskPart::message_id, json::required),
    json::key("prompt", &SubtaskPart::prompt, json::required),
    json::key("description", &SubtaskPart::description, json::required),
    json::key("agent", &SubtaskPart::agent, json::required),
    json::key("command", &SubtaskPart::command, json::optional))

BASE_JSON_RECORD(TombstonePart, "TombstonePart", json::key("id", &TombstonePart::id, json::required),
    json::key("sessionID", &TombstonePart::session_id, json::required),
    json::key("messageID", &TombstonePart::message_id, json::required),
    json::key("original", &TombstonePart::original, json::required),
    json::key("kind", &TombstonePart::kind, json::required),
    json::key("tool", &TombstonePart::tool, json::optional),
    json::key("bytes", &TombstonePart::bytes, json::required),
    json::key("reason", &TombstonePart::reason, json::required),
    json::key("retrieval", &TombstonePart::retrieval, json::optional),
    json::key("text", &TombstonePart::text, json::required),
    json::key("time", &TombstonePart::time, json::required))

}
