/*
 * Binds the plugin structs to their JSON keys, one table per struct. A table's order is the order
 * in which fields are written and in which array elements are matched, so moving an entry changes
 * the wire form. A required key must be present, while an optional one may be missing or null and
 * is then left out of the output.
 */
#include <sdk/types/plugin.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

// Position matters here: source is the seventh entry and components the eighth, the numbers that
// errors about short arrays are based on.
BASE_JSON_RECORD(InstalledPlugin, "InstalledPlugin", json::short_array_tells_place,
    json::key("name", &InstalledPlugin::name, json::required),
    json::key("version", &InstalledPlugin::version, json::optional),
    json::key("description", &InstalledPlugin::description, json::optional),
    json::key("author", &InstalledPlugin::author, json::optional),
    json::key("root", &InstalledPlugin::root, json::required),
    json::key("enabled", &InstalledPlugin::enabled, json::required),
    json::key("source", &InstalledPlugin::source, json::optional),
    json::key("components", &InstalledPlugin::components, json::required))

BASE_JSON_RECORD(PluginSetEnabledBody, "PluginSetEnabledBody", json::short_array_tells_place,
    json::key("name", &PluginSetEnabledBody::name, json::required),
    json::key("enabled", &PluginSetEnabledBody::enabled, json::required))

BASE_JSON_RECORD(PluginSetEnabledResponse, "PluginSetEnabledResponse", json::short_array_tells_place,
    json::key("ok", &PluginSetEnabledResponse::ok, json::required))

}
