#pragma once

// The tests' and the screens' way into the room's records, for a state set directly that no
// job's answer would leave.

#include <app/mcp/mcp.hpp>

namespace mcp {

struct Testing {
    static McpState& state(Mcp& room) { return room.m_state; }
    static McpDialog& dialog(Mcp& room) { return room.m_dialog; }
    static McpDialog const& dialog(Mcp const& room) { return room.m_dialog; }
};

}
