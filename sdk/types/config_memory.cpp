/*
 * Binds the memory and verification sections to their JSON keys. The keys are optional, so an
 * empty object is a valid section.
 */
#include <sdk/types/config_memory.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

// The order here is the order of writing and of array elements; for ConfigVerification,
// [true,5,"v"] fills enabled, threshold and agent.
BASE_JSON_RECORD(ConfigMemory, "ConfigMemory", json::key("enabled", &ConfigMemory::enabled, json::optional),
    json::key("extraction", &ConfigMemory::extraction, json::optional),
    json::key("consolidation", &ConfigMemory::consolidation, json::optional),
    json::key("recall", &ConfigMemory::recall, json::optional),
    json::key("model", &ConfigMemory::model, json::optional),
    json::key("team", &ConfigMemory::team, json::optional))

BASE_JSON_RECORD(ConfigVerification, "ConfigVerification",
    json::key("enabled", &ConfigVerification::enabled, json::optional),
    json::key("threshold", &ConfigVerification::threshold, json::optional),
    json::key("agent", &ConfigVerification::agent, json::optional))

}
