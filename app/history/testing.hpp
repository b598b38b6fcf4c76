#pragma once

// The tests' and the screens' way into the room's records, for a state set directly that no
// search would leave.

#include <app/history/history.hpp>

namespace history {

struct Testing {
    static HistoryState& state(History& room) { return room.m_state; }
};

}
