#pragma once

// Line diffs of two texts, the changed files of a session, and the changes rebuilt from the
// agent's own edit tool calls. Pure functions: no state, no locks, no errors.

#include <app/model/diff.hpp>

#include <api/todo.hpp>

#include <base/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace diff {

// The hunks of the line diff from the old text to the new one, in order; empty when the lines are
// equal. Each hunk is a header row followed by up to three context rows on either side of its
// changes.
std::vector<Row> unified(std::string_view old_text, std::string_view new_text);

// The changed-file records as the changes pane shows them: paths relative to the folder, in the
// order each path first occurs, records of one path merged into one file.
std::vector<DiffFile> files(std::vector<qvx_api::FileDiff> records, std::string_view folder_bytes);

// The records of the completed edit and write tool calls among the messages (a list of objects with
// "info" and "parts"), up to the message with the stop id; chained edits of one file become one
// record, and records that change nothing are dropped.
std::vector<qvx_api::FileDiff> from_tool_calls(
    base::json::Value const& messages, std::optional<std::string_view> stop_id);

}
