#pragma once

// The skills, the plugin rows and the plugins dialog as the view model holds them.

#include <base/json/value.hpp>

#include <optional>
#include <string>

namespace plugins {

struct Skill {
    std::string name;
    std::string description;
    bool operator==(Skill const&) const = default;
};

struct PluginRow {
    std::string name;
    std::optional<std::string> version;
    std::optional<std::string> description;
    bool enabled = false;
    // "v{version} · {description}", each part only when there is one.
    std::string meta() const;
    bool operator==(PluginRow const&) const = default;
};

struct PluginsDialog {
    bool loaded = false;
    std::optional<std::string> error;
    std::optional<std::string> pending_removal; // the plugin whose trash was pressed
    std::string filter; // the skills' filter, as typed
    bool operator==(PluginsDialog const&) const = default;
};

void json_write(Skill const&, base::json::Value&);
void json_write(PluginRow const&, base::json::Value&);

}
