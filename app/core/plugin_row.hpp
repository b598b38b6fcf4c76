#pragma once

// An installed plugin's row: the plugins room keeps them and the settings panel shows them.

#include <optional>
#include <string>

namespace plugins {

struct PluginRow {
    std::string name;
    std::optional<std::string> version;
    std::optional<std::string> description;
    bool enabled = false;
    // "v{version} · {description}", each part only when there is one.
    std::string meta() const;
    bool operator==(PluginRow const&) const = default;
};

}
