/*
 * Ties the language server and formatter types to their JSON keys. Records list keys in the order
 * they are written, and the untagged unions try their forms in the order of the variant, so a
 * server entry is read as a full definition before it is read as a toggle.
 */
#include <sdk/types/config_lsp.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// The required "command" is what tells a full definition from a toggle. Key order also gives the
// positions when the record is read from an array, so [["ra"]] sets command.
BASE_JSON_RECORD(ConfigLspObjectValueObject2, "ConfigLspObjectValueObject2",
    json::key("command", &ConfigLspObjectValueObject2::command, json::required),
    json::key("extensions", &ConfigLspObjectValueObject2::extensions, json::optional),
    json::key("disabled", &ConfigLspObjectValueObject2::disabled, json::optional),
    json::key("env", &ConfigLspObjectValueObject2::env, json::optional),
    json::key("initialization", &ConfigLspObjectValueObject2::initialization, json::optional))

BASE_JSON_RECORD(ConfigLspObjectValueObject, "ConfigLspObjectValueObject",
    json::key("disabled", &ConfigLspObjectValueObject::disabled, json::required))

BASE_JSON_UNTAGGED(ConfigLspObjectValue, "ConfigLspObjectValue")
BASE_JSON_UNTAGGED(ConfigLsp, "ConfigLsp")

BASE_JSON_RECORD(ConfigFormatterObjectValue, "ConfigFormatterObjectValue",
    json::key("disabled", &ConfigFormatterObjectValue::disabled, json::optional),
    json::key("command", &ConfigFormatterObjectValue::command, json::optional),
    json::key("environment", &ConfigFormatterObjectValue::environment, json::optional),
    json::key("extensions", &ConfigFormatterObjectValue::extensions, json::optional))

BASE_JSON_UNTAGGED(ConfigFormatter, "ConfigFormatter")

}
