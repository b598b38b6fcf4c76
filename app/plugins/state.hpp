#pragma once

// The plugins room's records: the skills of the command catalogue, the installed plugins' rows
// (app/core/plugin_row.hpp) and the dialog's load, error, pending removal and filter text.

#include <app/core/plugin_row.hpp>

#include <api/agent.hpp>

#include <base/json/value.hpp>

#include <optional>
#include <string>
#include <vector>

namespace plugins {

struct Skill {
    std::string name;
    std::string description;
    bool operator==(Skill const&) const = default;
};

struct PluginsDialog {
    bool loaded = false;
    std::optional<std::string> error;
    std::optional<std::string> pending_removal; // the plugin whose trash was pressed
    std::string filter; // the skills' filter, as typed
    bool operator==(PluginsDialog const&) const = default;
};

// The catalogue's skills, once each, without their leading "/".
std::vector<Skill> skills_of(std::vector<qvx_api::CommandInfo> const&);

void json_write(Skill const&, base::json::Value&);
void json_write(PluginRow const&, base::json::Value&);

}
