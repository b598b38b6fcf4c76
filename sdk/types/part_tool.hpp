#pragma once

// A tool call as one part of an assistant message, and the state the engine replaces
// as the call moves on. The state is read tolerantly: what it cannot read stays raw.

#include <sdk/types/part_file.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velquin::types {

struct ToolStateRunningTime {
    double start = 0;
};
BASE_JSON_DECLARE(ToolStateRunningTime);

struct ToolStateCompletedTime {
    double start = 0;
    double end = 0;
    std::optional<double> compacted;
    std::optional<double> input_compacted;
};
BASE_JSON_DECLARE(ToolStateCompletedTime);

struct ToolStateErrorTime {
    double start = 0;
    double end = 0;
};
BASE_JSON_DECLARE(ToolStateErrorTime);

struct ToolStatePending {
    JsonMap input;
    std::string raw;
};
BASE_JSON_DECLARE(ToolStatePending);

struct ToolStateRunning {
    JsonMap input;
    std::optional<std::string> title;
    std::optional<JsonMap> metadata;
    ToolStateRunningTime time;
};
BASE_JSON_DECLARE(ToolStateRunning);

// Unlike the other states, `title` and `metadata` are required here.
struct ToolStateCompleted {
    JsonMap input;
    std::string output;
    std::string title;
    JsonMap metadata;
    ToolStateCompletedTime time;
    std::optional<std::vector<FilePart>> attachments;
};
BASE_JSON_DECLARE(ToolStateCompleted);

struct ToolStateError {
    JsonMap input;
    std::string error;
    std::optional<JsonMap> metadata;
    ToolStateErrorTime time;
};
BASE_JSON_DECLARE(ToolStateError);

// Tagged by "status".
struct ToolState : std::variant<ToolStatePending, ToolStateRunning, ToolStateCompleted, ToolStateError,
                       base::json::Unknown> {
    using variant::variant;
};
BASE_JSON_DECLARE(ToolState);

// The state's "status" as the engine spells it ("running"); an unknown state's own "status" when
// that is a text, else "".
std::string_view status_name(ToolState const&);

struct ToolPart {
    std::string id;
    std::string session_id;
    std::string message_id;
    std::string call_id;
    std::string tool;
    ToolState state;
    std::optional<JsonMap> metadata;
};
BASE_JSON_DECLARE(ToolPart);

}
