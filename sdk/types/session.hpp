/*
 * Holds a session as one nested value record. Of the nested records only the times are a plain
 * member; the summary, share and revert point are std::optional, so code must test for them before
 * use. For the optional lists, unset and empty are different states.
 */
#pragma once

// The engine's unit of work: one conversation in one folder, with the marks the engine
// leaves on it (times, a summary of changed files, a share link, a revert point).

#include <sdk/types/file.hpp>
#include <sdk/types/permission.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace velquin::types {

// Milliseconds since the epoch, held as numbers, not integers.
struct SessionTime {
    double created = 0;
    double updated = 0;
    // Unset means the key was missing or null, which isn't the same as a time of 0.
    std::optional<double> compacting;
    std::optional<double> archived;
};
BASE_JSON_DECLARE(SessionTime);

struct SessionSummary {
    double additions = 0;
    double deletions = 0;
    double files = 0;
    // Independent of the three counts: a summary can give the numbers without the diffs.
    std::optional<std::vector<FileDiff>> diffs;
};
BASE_JSON_DECLARE(SessionSummary);

struct SessionShare {
    std::string url;
};
BASE_JSON_DECLARE(SessionShare);

struct SessionRevert {
    std::string message_id;
    // Unset when the revert point names a message but no part.
    std::optional<std::string> part_id;
    std::optional<std::string> snapshot;
    std::optional<std::string> diff;
};
BASE_JSON_DECLARE(SessionRevert);

struct SessionContentReplacementKindTraits {
    // Known and spellings run in the same order, tool_result with "tool-result" and tool_input
    // with "tool-input". Add to both at the same place and raise the array size.
    enum class Known { tool_result, tool_input };
    static constexpr std::string_view name = "SessionContentReplacementKind";
    static constexpr std::array<std::string_view, 2> spellings { "tool-result", "tool-input" };
};
using SessionContentReplacementKind = base::json::OpenEnum<SessionContentReplacementKindTraits>;

struct SessionContentReplacement {
    SessionContentReplacementKind kind;
    std::string tool_use_id;
    std::string replacement;
};
BASE_JSON_DECLARE(SessionContentReplacement);

struct Session {
    std::string id;
    std::string project_id;
    std::string directory;
    std::optional<std::string> parent_id;
    std::optional<SessionSummary> summary;
    std::optional<SessionShare> share;
    std::string title;
    std::string version;
    SessionTime time;
    // Kept apart from zero: without a cost key it stays unset, while a cost of 0 sets it.
    std::optional<double> cost;
    std::optional<std::vector<PermissionRule>> permission;
    std::optional<PermissionMode> permission_mode;
    std::optional<std::vector<SessionContentReplacement>> content_replacements;
    std::optional<SessionRevert> revert;
};
BASE_JSON_DECLARE(Session);

}
