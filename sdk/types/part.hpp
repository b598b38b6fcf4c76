#pragma once

// The parts of a message in one open union tagged by "type", and the three parts that
// carry free text. A part the union cannot read is kept whole and written back as read.

#include <sdk/types/part_file.hpp>
#include <sdk/types/part_marker.hpp>
#include <sdk/types/part_tool.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <optional>
#include <string>
#include <variant>

namespace velquin::types {

struct TextPart {
    std::string id;
    std::string session_id;
    std::string message_id;
    std::string text;
    std::optional<bool> synthetic;
    std::optional<bool> ignored;
    std::optional<TextPartTime> time;
    std::optional<JsonMap> metadata;
};
BASE_JSON_DECLARE(TextPart);

// `metadata` before `time`, and `time` required, unlike the text part.
struct ReasoningPart {
    std::string id;
    std::string session_id;
    std::string message_id;
    std::string text;
    std::optional<JsonMap> metadata;
    TextPartTime time;
};
BASE_JSON_DECLARE(ReasoningPart);

struct AgentPart {
    std::string id;
    std::string session_id;
    std::string message_id;
    std::string name;
    std::optional<AgentPartSource> source;
};
BASE_JSON_DECLARE(AgentPart);

struct Part
    : std::variant<TextPart, SubtaskPart, ReasoningPart, FilePart, ToolPart, StepStartPart, StepFinishPart,
          SnapshotPart, PatchPart, AgentPart, RetryPart, CompactionPart, TombstonePart, base::json::Unknown> {
    using variant::variant;
};
BASE_JSON_DECLARE(Part);

// The part's kind as the engine spells it ("text"); an unknown part's own "type" when that is a
// text, else "".
std::string_view type_name(Part const&);

// What every part says of where it belongs and of its text, read on its own from a part the
// union cannot read: a text that comes as a delta alone, before its "text", or a kind this SDK
// does not know, still names its message and session.
struct PartHeadTime {
    std::optional<double> start;
};
BASE_JSON_DECLARE(PartHeadTime);

struct PartHead {
    std::optional<std::string> id;
    std::optional<std::string> session_id;
    std::optional<std::string> message_id;
    std::optional<std::string> text;
    std::optional<PartHeadTime> time;
};
BASE_JSON_DECLARE(PartHead);

// The head of a part the union kept whole; nothing when its head does not read either (one of
// those keys of another kind).
std::optional<PartHead> head_of(base::json::Unknown const&);

}
