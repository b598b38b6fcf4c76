#pragma once

// The changed files of a session (their line diffs from app/model/line_diff.hpp), and the changes
// rebuilt from the agent's own edit tool calls. Pure functions: no state, no locks, no errors.

#include <app/model/diff.hpp>
#include <app/model/line_diff.hpp>

#include <api/todo.hpp>

#include <base/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace diff {

// The changed-file records as the changes pane shows them: paths relative to the folder, in the
// order each path first occurs, records of one path merged into one file.
std::vector<DiffFile> files(std::vector<qvx_api::FileDiff> records, std::string_view folder_bytes);

// The records of the completed edit and write tool calls among the messages (a list of objects with
// "info" and "parts"), up to the message with the stop id; chained edits of one file become one
// record, and records that change nothing are dropped.
std::vector<qvx_api::FileDiff> from_tool_calls(
    base::json::Value const& messages, std::optional<std::string_view> stop_id);

}
