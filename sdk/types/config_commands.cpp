/*
 * Maps the command types to JSON. The table's order is also the order of writing and of the
 * positions in the list form, so ["t"] sets the template; moving a row changes both.
 */
#include <sdk/types/config_commands.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// Accepts either alternative of the variant; a value that fits neither is reported under the name
// given here.
BASE_JSON_UNTAGGED(ConfigCommandValueAllowedTools, "ConfigCommandValueAllowedTools")

BASE_JSON_RECORD(ConfigCommandValue, "ConfigCommandValue",
    json::key("template", &ConfigCommandValue::template_, json::required),
    json::key("description", &ConfigCommandValue::description, json::optional),
    json::key("agent", &ConfigCommandValue::agent, json::optional),
    json::key("model", &ConfigCommandValue::model, json::optional),
    json::key("subtask", &ConfigCommandValue::subtask, json::optional),
    json::key("plugin", &ConfigCommandValue::plugin, json::optional),
    json::key("allowed-tools", &ConfigCommandValue::allowed_tools, json::optional),
    json::key("argument-hint", &ConfigCommandValue::argument_hint, json::optional),
    json::key("aliases", &ConfigCommandValue::aliases, json::optional))

}
