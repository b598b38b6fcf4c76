#include <sdk/global_event.hpp>

namespace velquin::types {

// No typed event record exists yet: every event stays `Unknown`. The event records
// replace this with a lookup by type name (length first, then content).
std::optional<Event> read_known_event(std::string_view, base::json::Value const&)
{
    return std::nullopt;
}

}
