#pragma once

// What the engine offers besides plain prompts: its agents and its slash commands.
// Only the name is required, so an engine that adds or drops keys still gives lists.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <optional>
#include <string>

namespace qvx_api {

struct Agent {
    std::string name;
    std::optional<std::string> description;
    std::string mode; // "primary", "subagent", "all" or any other word, unchecked
    bool hidden = false;
    bool operator==(Agent const&) const = default;
};
BASE_JSON_DECLARE(Agent);

struct CommandInfo {
    std::string name; // typed after the slash
    std::optional<std::string> description;
    std::optional<std::string> argument_hint;
    bool skill = false;
    std::optional<std::string> plugin; // the plugin that brings it
    bool operator==(CommandInfo const&) const = default;
};
BASE_JSON_DECLARE(CommandInfo);

}
