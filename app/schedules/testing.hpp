#pragma once

// The tests' and the screens' way into the room's records, for a state set directly that no
// command would leave.

#include <app/schedules/schedules.hpp>

namespace schedules {

struct Testing {
    static std::vector<schedule::Schedule>& list(Schedules& room) { return room.m_schedules; }
    static std::optional<base::Error>& error(Schedules& room) { return room.m_error; }
    // The refusal as the form shows it.
    static std::optional<std::string> error_text(Schedules const& room)
    {
        return room.m_error ? std::optional(room.m_error->text()) : std::nullopt;
    }
};

}
