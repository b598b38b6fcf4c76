/*
 * Declares the plain structs for an agent and its model, together with their JSON functions, whose
 * key tables live in the source file.
 */
#pragma once

// The agents the engine offers, each with its mode, permissions and model.

#include <sdk/types/config_agent.hpp>
#include <sdk/types/permission.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velquin::types {

// Written "modelID" first, unlike ModelRef.
struct AgentModel {
    std::string model_id;
    std::string provider_id;
};
BASE_JSON_DECLARE(AgentModel);

// An optional member stays empty if its key is absent or null. The others must be present in the
// JSON, even if the list or map is empty.
struct Agent {
    std::string name;
    std::optional<std::string> description;
    AgentConfigMode mode;
    std::optional<bool> native;
    std::optional<bool> hidden;
    std::optional<bool> slim;
    std::optional<double> top_p;
    std::optional<double> temperature;
    std::optional<std::string> color;
    std::vector<PermissionRule> permission;
    std::optional<AgentModel> model;
    std::optional<std::string> prompt;
    // Keeps the keys in the order they were read.
    base::json::OrderedMap<base::json::Value> options;
    std::optional<std::int64_t> steps;
};
BASE_JSON_DECLARE(Agent);

}
