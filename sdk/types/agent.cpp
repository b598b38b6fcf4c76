/*
 * Ties the members of AgentModel and Agent to their JSON keys through one table per struct. Table
 * order is the order in which keys are written and also the position of each member when the value
 * comes as an array, so moving or inserting a key changes both. Absent optional members are left
 * out on writing.
 */
#include <sdk/types/agent.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

BASE_JSON_RECORD(AgentModel, "AgentModel", json::short_array_tells_place,
    json::key("modelID", &AgentModel::model_id, json::required),
    json::key("providerID", &AgentModel::provider_id, json::required))

BASE_JSON_RECORD(Agent, "Agent", json::short_array_tells_place,
    json::key("name", &Agent::name, json::required),
    json::key("description", &Agent::description, json::optional),
    json::key("mode", &Agent::mode, json::required), json::key("native", &Agent::native, json::optional),
    json::key("hidden", &Agent::hidden, json::optional), json::key("slim", &Agent::slim, json::optional),
    json::key("topP", &Agent::top_p, json::optional),
    json::key("temperature", &Agent::temperature, json::optional),
    json::key("color", &Agent::color, json::optional),
    json::key("permission", &Agent::permission, json::required),
    json::key("model", &Agent::model, json::optional), json::key("prompt", &Agent::prompt, json::optional),
    json::key("options", &Agent::options, json::required), json::key("steps", &Agent::steps, json::optional))

}
