#pragma once

// The tests' and the screens' way into the room's records, for a state set directly that no
// command would leave.

#include <app/schedules/schedules.hpp>

namespace schedules {

struct Testing {
    static std::vector<schedule::Schedule>& list(Schedules& room) { return room.m_schedules; }
    static std::optional<std::string>& error(Schedules& room) { return room.m_error; }
    static std::optional<std::string> const& error(Schedules const& room) { return room.m_error; }
};

}
