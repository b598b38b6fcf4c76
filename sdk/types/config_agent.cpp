/*
 * Supplies the JSON codecs for one agent's settings and for the two tables that map names to such
 * settings. Each record ends in an extras entry, which collects the keys its table does not name.
 * A key like "review" in the agent table is therefore read as a full AgentConfig, while an unnamed
 * key inside an AgentConfig is kept as a plain value.
 */
#include <sdk/types/config_agent.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// The mode is an open enum: a spelling outside its list, such as "review", is kept and written
// back as it came. In the records below, named keys are written first in table order and the
// extras after them.
BASE_JSON_ENUM(AgentConfigMode)

BASE_JSON_RECORD(AgentConfig, "AgentConfig", json::key("model", &AgentConfig::model, json::optional),
    json::key("temperature", &AgentConfig::temperature, json::optional),
    json::key("top_p", &AgentConfig::top_p, json::optional),
    json::key("prompt", &AgentConfig::prompt, json::optional),
    json::key("tools", &AgentConfig::tools, json::optional),
    json::key("disable", &AgentConfig::disable, json::optional),
    json::key("description", &AgentConfig::description, json::optional),
    json::key("mode", &AgentConfig::mode, json::optional),
    json::key("hidden", &AgentConfig::hidden, json::optional),
    json::key("slim", &AgentConfig::slim, json::optional),
    json::key("options", &AgentConfig::options, json::optional),
    json::key("color", &AgentConfig::color, json::optional),
    json::key("steps", &AgentConfig::steps, json::optional),
    json::key("maxSteps", &AgentConfig::max_steps, json::optional),
    json::key("permission", &AgentConfig::permission, json::optional), json::extras(&AgentConfig::extra))

BASE_JSON_RECORD(ConfigAgent, "ConfigAgent", json::key("plan", &ConfigAgent::plan, json::optional),
    json::key("build", &ConfigAgent::build, json::optional),
    json::key("general", &ConfigAgent::general, json::optional),
    json::key("explore", &ConfigAgent::explore, json::optional),
    json::key("title", &ConfigAgent::title, json::optional),
    json::key("summary", &ConfigAgent::summary, json::optional),
    json::key("compaction", &ConfigAgent::compaction, json::optional), json::extras(&ConfigAgent::extra))

BASE_JSON_RECORD(ConfigMode, "ConfigMode", json::key("build", &ConfigMode::build, json::optional),
    json::key("plan", &ConfigMode::plan, json::optional), json::extras(&ConfigMode::extra))

}
