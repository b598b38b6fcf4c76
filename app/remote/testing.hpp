#pragma once

// The tests' and the screens' way into the room's records, for a state set directly that no
// job's answer would leave.

#include <app/remote/remote.hpp>

namespace remote {

struct Testing {
    static RemoteState& state(Remote& room) { return room.m_state; }
};

}
