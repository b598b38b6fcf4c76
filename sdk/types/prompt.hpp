#pragma once

// The content of a prompt: text, file, agent and subtask inputs in one open union
// tagged by "type". An input that does not fit its tag is sent exactly as given.

#include <sdk/types/part_file.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <optional>
#include <string>
#include <variant>

namespace velquin::types {

struct TextPartInput {
    std::optional<std::string> id;
    std::string text;
    std::optional<bool> synthetic;
    std::optional<bool> ignored;
    std::optional<TextPartTime> time;
    std::optional<JsonMap> metadata;
};
BASE_JSON_DECLARE(TextPartInput);

struct FilePartInput {
    std::optional<std::string> id;
    std::string mime;
    std::optional<std::string> filename;
    std::string url;
    std::optional<FilePartSource> source;
};
BASE_JSON_DECLARE(FilePartInput);

struct AgentPartInput {
    std::optional<std::string> id;
    std::string name;
    std::optional<AgentPartSource> source;
};
BASE_JSON_DECLARE(AgentPartInput);

struct SubtaskPartInput {
    std::optional<std::string> id;
    std::string prompt;
    std::string description;
    std::string agent;
    std::optional<std::string> command;
};
BASE_JSON_DECLARE(SubtaskPartInput);

struct PartInput
    : std::variant<TextPartInput, FilePartInput, AgentPartInput, SubtaskPartInput, base::json::Unknown> {
    using variant::variant;
};
BASE_JSON_DECLARE(PartInput);

}
