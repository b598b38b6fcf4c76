#pragma once

// The tests' and the screens' way into the room's records, for a state set directly that no
// search would leave.

#include <app/memory/memory.hpp>

namespace memory {

struct Testing {
    static memory_view::MemoryDialog& state(Memory& room) { return room.m_state; }
};

}
