/*
 * Plain records that travel as alternatives of the part union or are read alone under their own
 * names. They hold no "type" member, since the union writes that tag ahead of their keys. An empty
 * optional is left out on writing, so a key that came in as null does not come back.
 */
#pragma once

// The small parts that mark the course of an assistant turn: steps, snapshots,
// patches, retries, compactions, subtasks and tombstones.

#include <sdk/types/api_error.hpp>
#include <sdk/types/message_tokens.hpp>
#include <sdk/types/part_file.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velquin::types {

struct StepStartPart {
    std::string id;
    std::string session_id;
    std::string message_id;
    std::optional<std::string> snapshot;
};
BASE_JSON_DECLARE(StepStartPart);

struct StepFinishPart {
    std::string id;
    std::string session_id;
    std::string message_id;
    std::string reason;
    std::optional<std::string> snapshot;
    std::optional<std::string> upstream;
    double cost = 0;
    AssistantMessageTokens tokens;
};
BASE_JSON_DECLARE(StepFinishPart);

struct SnapshotPart {
    std::string id;
    std::string session_id;
    std::string message_id;
    std::string snapshot;
};
BASE_JSON_DECLARE(SnapshotPart);

struct PatchPart {
    std::string id;
    std::string session_id;
    std::string message_id;
    std::string hash;
    // Order is kept as received, not sorted. An empty list is valid, but null is refused.
    std::vector<std::string> files;
};
BASE_JSON_DECLARE(PatchPart);

struct RetryPart {
    std::string id;
    std::string session_id;
    std::string message_id;
    // A double, so an attempt read as 2 is written back as 2.0.
    double attempt = 0;
    ApiError error;
    UserMessageTime time;
};
BASE_JSON_DECLARE(RetryPart);

struct CompactionPart {
    std::string id;
    std::string session_id;
    std::string message_id;
    // The underscore only avoids the C++ keyword; the JSON key is "auto".
    bool auto_ = false;
    std::optional<std::string> custom_instructions;
};
BASE_JSON_DECLARE(CompactionPart);

struct SubtaskPart {
    std::string id;
    std::string session_id;
    std::string message_id;
    std::string prompt;
    std::string description;
    std::string agent;
    std::optional<std::string> command;
};
BASE_JSON_DECLARE(SubtaskPart);

struct TombstoneReasonTraits {
    enum class Known { compacted, superseded, expired, budget, orphaned, reverted, cleared };
    static constexpr std::string_view name = "TombstoneReason";
    // Spellings stand in the same order as Known, seven in each, so a new reason goes into both at
    // the same place. Text outside the list, such as "Budget", is still accepted and kept, while
    // null or a number is refused.
    static constexpr std::array<std::string_view, 7> spellings { "compacted", "superseded", "expired",
        "budget", "orphaned", "reverted", "cleared" };
};
using TombstoneReason = base::json::OpenEnum<TombstoneReasonTraits>;

struct TombstonePart {
    std::string id;
    std::string session_id;
    std::string message_id;
    std::string original;
    std::string kind;
    std::optional<std::string> tool;
    // Must arrive as an integer: 1024 reads, but 1024.0 and 1e3 are refused even though their
    // values are whole.
    std::int64_t bytes = 0;
    TombstoneReason reason;
    std::optional<std::string> retrieval;
    std::string text;
    UserMessageTime time;
};
BASE_JSON_DECLARE(TombstonePart);

}
