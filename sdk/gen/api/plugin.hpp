#pragma once

// Installed plugins: listing, switching on and off, removing.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/event.hpp>
#include <sdk/types/plugin.hpp>

namespace velquin::types {

// Removing a plugin takes the same shape as that event's properties: {"name"}.
using PluginRemoveBody = EventAgentTeamDeletedProperties;

}

namespace velquin::api {

class PluginApi : public Group {
public:
    using Group::Group;

    Async<List<types::InstalledPlugin>> installed() const;
    Async<types::PluginSetEnabledResponse> set_enabled(types::PluginSetEnabledBody const& body) const;
    Async<types::PluginSetEnabledResponse> remove(types::PluginRemoveBody const& body) const;
};

}
