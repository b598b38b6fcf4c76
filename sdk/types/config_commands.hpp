#pragma once

// The commands a configuration defines, by name.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velquin::types {

// One tool, or a list of them; a list stays a list when written.
struct ConfigCommandValueAllowedTools : std::variant<std::string, std::vector<std::string>> {
    using variant::variant;
};
BASE_JSON_DECLARE(ConfigCommandValueAllowedTools);

struct ConfigCommandValue {
    std::string template_;
    std::optional<std::string> description;
    std::optional<std::string> agent;
    std::optional<std::string> model;
    std::optional<bool> subtask;
    std::optional<std::string> plugin;
    std::optional<ConfigCommandValueAllowedTools> allowed_tools;
    std::optional<std::string> argument_hint;
    std::optional<std::vector<std::string>> aliases;
};
BASE_JSON_DECLARE(ConfigCommandValue);

}
