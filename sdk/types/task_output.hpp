/*
 * Plain value types together with their JSON hooks. Each enum is a traits struct, holding the
 * known values and their spellings, wrapped in OpenEnum, which also keeps a word it does not know.
 * The JSON key names are not here but in the matching source file, so a new member needs a line
 * there too.
 */
#pragma once

// A background task's output, the engine's health, the file search's words, and the
// engine's log level.

#include <sdk/types/file.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velquin::types {

struct TaskStatusTraits {
    enum class Known { running, completed, failed, aborted };
    static constexpr std::string_view name = "TaskStatus";
    // Matched to Known by position, so both lists must change together: completed is at index 1 in
    // each.
    static constexpr std::array<std::string_view, 4> spellings { "running", "completed", "failed",
        "aborted" };
};
using TaskStatus = base::json::OpenEnum<TaskStatusTraits>;

struct TaskOutput {
    std::string text;
    // Signed, like the two below: a size of -1 is read and written as it stands.
    std::int64_t offset = 0;
    std::int64_t end = 0;
    std::int64_t size = 0;
    TaskStatus status;
    bool operator==(TaskOutput const&) const = default;
};
BASE_JSON_DECLARE(TaskOutput);

struct GlobalHealthResponse {
    bool healthy = false;
    std::string version;
    bool operator==(GlobalHealthResponse const&) const = default;
};
BASE_JSON_DECLARE(GlobalHealthResponse);

// Whether a file search takes in folders: "true", "false" or another word, as given.
struct FindFilesQueryDirsTraits {
    // The underscores are needed because true and false are keywords.
    enum class Known { true_, false_ };
    static constexpr std::string_view name = "FindFilesQueryDirs";
    static constexpr std::array<std::string_view, 2> spellings { "true", "false" };
};
using FindFilesQueryDirs = base::json::OpenEnum<FindFilesQueryDirsTraits>;

// GET /find/file's query: written with base::json::to_query.
struct FindFilesQuery {
    std::string query;
    std::optional<FindFilesQueryDirs> dirs;
    std::optional<FileNodeType> type;
    std::optional<std::int64_t> limit;
};
BASE_JSON_DECLARE(FindFilesQuery);

struct LogLevelTraits {
    enum class Known { debug, info, warn, error };
    static constexpr std::string_view name = "LogLevel";
    // Case counts: WARN is the known warn, while "warn" is kept as another word.
    static constexpr std::array<std::string_view, 4> spellings { "DEBUG", "INFO", "WARN", "ERROR" };
};
using LogLevel = base::json::OpenEnum<LogLevelTraits>;

}
