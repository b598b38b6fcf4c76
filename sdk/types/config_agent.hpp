#pragma once

// One agent's settings, and the agent and mode tables that map names to them. Keys
// the records do not name pass through a read and a write intact.

#include <sdk/types/config_permission.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace velquin::types {

// Also the "mode" of the engine's own agent descriptions.
struct AgentConfigModeTraits {
    enum class Known { subagent, primary, all };
    static constexpr std::string_view name = "AgentConfigMode";
    static constexpr std::array<std::string_view, 3> spellings { "subagent", "primary", "all" };
};
using AgentConfigMode = base::json::OpenEnum<AgentConfigModeTraits>;

struct AgentConfig {
    std::optional<std::string> model;
    std::optional<double> temperature;
    std::optional<double> top_p;
    std::optional<std::string> prompt;
    std::optional<base::json::OrderedMap<bool>> tools;
    std::optional<bool> disable;
    std::optional<std::string> description;
    std::optional<AgentConfigMode> mode;
    std::optional<bool> hidden;
    std::optional<bool> slim;
    std::optional<base::json::OrderedMap<base::json::Value>> options;
    std::optional<std::string> color;
    // Two independent keys; neither stands in for the other.
    std::optional<std::int64_t> steps;
    std::optional<std::int64_t> max_steps;
    std::optional<PermissionConfig> permission;
    // A null here is kept as null, unlike a null under a named key.
    base::json::OrderedMap<base::json::Value> extra;
};
BASE_JSON_DECLARE(AgentConfig);

struct ConfigAgent {
    std::optional<AgentConfig> plan;
    std::optional<AgentConfig> build;
    std::optional<AgentConfig> general;
    std::optional<AgentConfig> explore;
    std::optional<AgentConfig> title;
    std::optional<AgentConfig> summary;
    std::optional<AgentConfig> compaction;
    base::json::OrderedMap<AgentConfig> extra;
};
BASE_JSON_DECLARE(ConfigAgent);

// The mode table names "build" before "plan", the agent table the other way round.
struct ConfigMode {
    std::optional<AgentConfig> build;
    std::optional<AgentConfig> plan;
    base::json::OrderedMap<AgentConfig> extra;
};
BASE_JSON_DECLARE(ConfigMode);

}
