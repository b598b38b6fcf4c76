#pragma once

// Changed files, the kinds of entry a file search asks for, and the engine's terminals.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace velquin::types {

// One changed file with its whole text before and after.
struct FileDiff {
    std::string file;
    std::string before;
    std::string after;
    double additions = 0;
    double deletions = 0;
    std::optional<bool> before_unknown;
};
BASE_JSON_DECLARE(FileDiff);

struct FileNodeTypeTraits {
    enum class Known { file, directory };
    static constexpr std::string_view name = "FileNodeType";
    static constexpr std::array<std::string_view, 2> spellings { "file", "directory" };
};
using FileNodeType = base::json::OpenEnum<FileNodeTypeTraits>;

struct PtyStatusTraits {
    enum class Known { running, exited };
    static constexpr std::string_view name = "PtyStatus";
    static constexpr std::array<std::string_view, 2> spellings { "running", "exited" };
};
using PtyStatus = base::json::OpenEnum<PtyStatusTraits>;

struct Pty {
    std::string id;
    std::string title;
    std::string command;
    std::vector<std::string> args;
    std::string cwd;
    PtyStatus status;
    double pid = 0;
};
BASE_JSON_DECLARE(Pty);

}
