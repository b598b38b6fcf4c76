#pragma once

// The tests' and the screens' way into the room's records, for a state set directly that no
// operation of the room would leave.

#include <app/palette/palette.hpp>

namespace palette {

struct Testing {
    static PaletteState& state(Palette& room) { return room.m_state; }
};

}
