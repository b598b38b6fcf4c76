/*
 * Ties the tool call records to their JSON keys. Each table pairs a key with a member and says
 * whether it must be present, and its order is the order of writing. "status" picks which state
 * record reads the object; if that record fails, the state stays raw and the tool part around it
 * can still be read.
 */
#include <sdk/types/part_tool.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// A required key must be present and of the right kind, and defaults in the struct do not stand in
// for it: an error time of {"start":1} fails for want of "end".
BASE_JSON_RECORD(ToolStateRunningTime, "ToolStateRunningTime",
    json::key("start", &ToolStateRunningTime::start, json::required))

BASE_JSON_RECORD(ToolStateCompletedTime, "ToolStateCompletedTime",
    json::key("start", &ToolStateCompletedTime::start, json::required),
    json::key("end", &ToolStateCompletedTime::end, json::required),
    json::key("compacted", &ToolStateCompletedTime::compacted, json::optional),
    json::key("inputCompacted", &ToolStateCompletedTime::input_compacted, json::optional))

BASE_JSON_RECORD(ToolStateErrorTime, "ToolStateErrorTime",
    json::key("start", &ToolStateErrorTime::start, json::required),
    json::key("end", &ToolStateErrorTime::end, json::required))

BASE_JSON_RECORD(ToolStatePending, "ToolStatePending",
    json::key("input", &ToolStatePending::input, json::required),
    json::key("raw", &ToolStatePending::raw, json::required))

BASE_JSON_RECORD(ToolStateRunning, "ToolStateRunning",
    json::key("input", &ToolStateRunning::input, json::required),
    json::key("title", &ToolStateRunning::title, json::optional),
    json::key("metadata", &ToolStateRunning::metadata, json::optional),
    json::key("time", &ToolStateRunning::time, json::required))

BASE_JSON_RECORD(ToolStateCompleted, "ToolStateCompleted",
    json::key("input", &ToolStateCompleted::input, json::required),
    json::key("output", &ToolStateCompleted::output, json::required),
    json::key("title", &ToolStateCompleted::title, json::required),
    json::key("metadata", &ToolStateCompleted::metadata, json::required),
    json::key("time", &ToolStateCompleted::time, json::required),
    json::key("attachments", &ToolStateCompleted::attachments, json::optional))

BASE_JSON_RECORD(ToolStateError, "ToolStateError", json::key("input", &ToolStateError::input, json::required),
    json::key("error", &ToolStateError::error, json::required),
    json::key("metadata", &ToolStateError::metadata, json::optional),
    json::key("time", &ToolStateError::time, json::required))

BASE_JSON_TAGGED(ToolState, "ToolState", "status", json::tag<ToolStatePending>("pending"),
    json::tag<ToolStateRunning>("running"), json::tag<ToolStateCompleted>("completed"),
    json::tag<ToolStateError>("error"))

std::string_view status_name(ToolState const& state)
{
    // Looks the spelling up in the tag table that goes with the union, so names are not repeated
    // here. The result is a view; for an unknown state its text belongs to that state, so copy it
    // before replacing the state.
    return json::tag_of(ToolState_json_tags, state);
}

// "state" must be there, but its value may be anything: null is kept as an unknown state, while
// leaving the key out fails the part. "metadata" is stricter, and a list or number in it fails the
// whole record.
BASE_JSON_RECORD(ToolPart, "ToolPart", json::key("id", &ToolPart::id, json::required),
    json::key("sessionID", &ToolPart::session_id, json::required),
    json::key("messageID", &ToolPart::message_id, json::required),
    json::key("callID", &ToolPart::call_id, json::required),
    json::key("tool", &ToolPart::tool, json::required), json::key("state", &ToolPart::state, json::required),
    json::key("metadata", &ToolPart::metadata, json::optional))

}
