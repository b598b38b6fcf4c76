#pragma once

// The tests' and the screens' way into the room's records, for a state set directly that no
// job's answer would leave.

#include <app/plugins/plugins.hpp>

namespace plugins {

struct Testing {
    static std::vector<PluginRow>& rows(Plugins& room) { return room.m_rows; }
    static std::vector<Skill>& skills(Plugins& room) { return room.m_skills; }
    static PluginsDialog& dialog(Plugins& room) { return room.m_dialog; }
    static void set_installed(Plugins& room, std::vector<qvx_api::InstalledPlugin> const& installed)
    {
        room.set_installed(installed);
    }
};

}
