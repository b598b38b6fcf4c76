#pragma once

// Installed plugins and the bodies and replies of switching and removing one.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <optional>
#include <string>

namespace velquin::types {

struct InstalledPlugin {
    std::string name;
    std::optional<std::string> version;
    std::optional<std::string> description;
    std::optional<std::string> author;
    std::string root;
    bool enabled = false;
    std::optional<std::string> source;
    // Counts by component kind, whatever kinds the engine names, in its order.
    base::json::OrderedMap<double> components;
    bool operator==(InstalledPlugin const&) const = default;
};
BASE_JSON_DECLARE(InstalledPlugin);

struct PluginSetEnabledBody {
    std::string name;
    bool enabled = false;
    bool operator==(PluginSetEnabledBody const&) const = default;
};
BASE_JSON_DECLARE(PluginSetEnabledBody);

// The reply of enabling, disabling or removing a plugin; false is a refusal.
struct PluginSetEnabledResponse {
    bool ok = false;
    bool operator==(PluginSetEnabledResponse const&) const = default;
};
BASE_JSON_DECLARE(PluginSetEnabledResponse);

}
