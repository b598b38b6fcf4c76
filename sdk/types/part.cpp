/*
 * Reads and writes message parts: the value under "type" picks one record out of the tagged table,
 * and a part that does not fit is held as `Unknown`. For such a part `head_of` makes a second,
 * looser read, so that callers can still learn which message and session it belongs to.
 * `type_name` goes the other way, from a held part back to its tag.
 */
#include <sdk/types/part.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// "type" is missing from these tables because the union below deals with it.
BASE_JSON_RECORD(TextPart, "TextPart", json::key("id", &TextPart::id, json::required),
    json::key("sessionID", &TextPart::session_id, json::required),
    json::key("messageID", &TextPart::message_id, json::required),
    json::key("text", &TextPart::text, json::required),
    json::key("synthetic", &TextPart::synthetic, json::optional),
    json::key("ignored", &TextPart::ignored, json::optional),
    json::key("time", &TextPart::time, json::optional),
    json::key("metadata", &TextPart::metadata, json::optional))

BASE_JSON_RECORD(ReasoningPart, "ReasoningPart", json::key("id", &ReasoningPart::id, json::required),
    json::key("sessionID", &ReasoningPart::session_id, json::required),
    json::key("messageID", &ReasoningPart::message_id, json::required),
    json::key("text", &ReasoningPart::text, json::required),
    json::key("metadata", &ReasoningPart::metadata, json::optional),
    json::key("time", &ReasoningPart::time, json::required))

BASE_JSON_RECORD(AgentPart, "AgentPart", json::key("id", &AgentPart::id, json::required),
    json::key("sessionID", &AgentPart::session_id, json::required),
    json::key("messageID", &AgentPart::message_id, json::required),
    json::key("name", &AgentPart::name, json::required),
    json::key("source", &AgentPart::source, json::optional))

BASE_JSON_TAGGED(Part, "Part", "type", json::tag<TextPart>("text"), json::tag<SubtaskPart>("subtask"),
    json::tag<ReasoningPart>("reasoning"), json::tag<FilePart>("file"), json::tag<ToolPart>("tool"),
    json::tag<StepStartPart>("step-start"), json::tag<StepFinishPart>("step-finish"),
    json::tag<SnapshotPart>("snapshot"), json::tag<PatchPart>("patch"), json::tag<AgentPart>("agent"),
    json::tag<RetryPart>("retry"), json::tag<CompactionPart>("compaction"),
    json::tag<TombstonePart>("tombstone"))

BASE_JSON_RECORD(PartHeadTime, "PartHeadTime", json::key("start", &PartHeadTime::start, json::optional))

BASE_JSON_RECORD(PartHead, "PartHead", json::key("id", &PartHead::id, json::optional),
    json::key("sessionID", &PartHead::session_id, json::optional),
    json::key("messageID", &PartHead::message_id, json::optional),
    json::key("text", &PartHead::text, json::optional), json::key("time", &PartHead::time, json::optional))

std::optional<PartHead> head_of(base::json::Unknown const& part)
{
    // Every key of the head is optional, so a missing one only leaves its member empty; `"id":5`
    // fails the whole read.
    auto read = json::read<PartHead>(part.raw);
    if (!read)
        return std::nullopt;
    // The result is local and not used again, so its strings can be moved out.
    return std::move(*read);
}

// The view owns no text, so use it only while the part is alive and unchanged.
std::string_view type_name(Part const& part)
{
    // The tags come from the `Part` table above: a held `StepFinishPart` gives "step-finish".
    return json::tag_of(Part_json_tags, part);
}

}
