#pragma once

// The tests' and the screens' way into what the room shows, for a state set directly that no
// recording would leave.

#include <app/dictation/dictation.hpp>

namespace dictation {

struct Testing {
    static DictationState& state(Dictation& room) { return room.m_state; }
};

}
