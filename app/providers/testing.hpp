#pragma once

// The tests' and the screens' way into the room's records, for a state set directly that no
// job's answer would leave.

#include <app/providers/providers.hpp>

namespace providers {

struct Testing {
    static ProvidersState& state(Providers& room) { return room.m_state; }
};

}
