#pragma once

// The engine's slash commands, and the files attached to a run of one.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <sdk/types/part_file.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velquin::types {

struct Command {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> agent;
    std::optional<std::string> model;
    std::optional<bool> mcp;
    std::optional<bool> skill;
    std::optional<std::string> plugin;
    std::optional<std::vector<std::string>> allowed_tools;
    std::optional<std::string> argument_hint;
    std::optional<std::vector<std::string>> aliases;
    std::optional<bool> subtask;
    std::vector<std::string> hints;
    std::optional<std::string> template_;
};
BASE_JSON_DECLARE(Command);

// One file attached to a slash command run; always written with "type" "file".
struct CommandPartInput {
    std::optional<std::string> id;
    std::string mime;
    std::optional<std::string> filename;
    std::string url;
    std::optional<FilePartSource> source;
};
BASE_JSON_DECLARE(CommandPartInput);

}
