#pragma once

// The tests' and the screens' way into the room's records, for a state set directly that no load
// would leave.

#include <app/rail/rail.hpp>

namespace rail {

struct Testing {
    static std::optional<RailInfo>& info(Rail& room) { return room.m_info; }
};

}
