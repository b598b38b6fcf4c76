#pragma once

// One message of the engine's global event stream: the envelope {directory, payload}
// and the event in it. Keep-alives ("server.heartbeat") are dropped here.

#include <sdk/events.hpp>

#include <base/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velquin::types {

// The engine's events. Until the typed event records exist every event is kept whole
// as `Unknown`; read_known_event is where they plug in.
struct Event {
    struct Unknown {
        base::json::Value raw;
    };
    std::variant<Unknown> value;
};

// The typed event for a payload whose `type` names a known record that reads; nullopt
// keeps the payload as `Unknown`.
std::optional<Event> read_known_event(std::string_view type, base::json::Value const& payload);
base::json::Value event_to_value(Event const&);

struct GlobalEvent {
    std::string directory;
    Event payload;

    static events::Decoded<GlobalEvent> from_message(events::SseMessage const&);
};

base::json::Value to_value(GlobalEvent const&);

}
