#include <sdk/global_event.hpp>

#include <base/json/codec.hpp>
#include <base/json/error.hpp>

namespace velquin::types {

namespace {

using base::json::ReadError;
using base::json::Value;

ReadError failure(std::string message) { return ReadError { std::move(message), std::nullopt }; }

// The envelope `Wire`: {directory?, payload} or its positional form [directory, payload].
std::expected<GlobalEvent, ReadError> read_wire(Value const& v)
{
    Value const* directory = nullptr;
    Value const* payload = nullptr;
    if (v.is_object()) {
        auto const& o = v.get_object();
        directory = o.if_contains("directory");
        payload = o.if_contains("payload");
    } else if (v.is_array()) {
        auto const& a = v.get_array();
        if (a.size() > 2)
            return std::unexpected(failure(base::json::invalid_length(a.size(), "fewer elements in array")));
        if (a.size() < 2)
            return std::unexpected(failure(base::json::invalid_length(a.size(), base::json::struct_with_elements("Wire", 2))));
        directory = &a[0];
        payload = &a[1];
    } else {
        return std::unexpected(failure(base::json::invalid_type(base::json::describe(v), "struct Wire")));
    }
    GlobalEvent event;
    if (directory && !directory->is_null()) {
        if (!directory->is_string())
            return std::unexpected(failure(base::json::invalid_type(base::json::describe(*directory), "a string")));
        event.directory = std::string(directory->get_string());
    }
    if (!payload)
        return std::unexpected(failure(base::json::missing_field("payload")));
    std::optional<Event> known;
    if (payload->is_object())
        if (auto const* type = payload->get_object().if_contains("type"); type && type->is_string())
            known = read_known_event(std::string_view(type->get_string()), *payload);
    event.payload = known ? std::move(*known) : Event { Event::Unknown { *payload } };
    return event;
}

bool is_heartbeat(Value const& v)
{
    Value const* type = nullptr;
    if (v.is_object() && v.get_object().contains("type")) {
        type = v.get_object().if_contains("type");
    } else {
        boost::system::error_code ec;
        type = v.find_pointer("/payload/type", ec);
    }
    return type && type->is_string() && type->get_string() == "server.heartbeat";
}

}

events::Decoded<GlobalEvent> GlobalEvent::from_message(events::SseMessage const& message)
{
    auto parsed = base::json::parse(message.data);
    if (!parsed)
        return std::move(parsed).error();
    if (is_heartbeat(*parsed))
        return events::Skip {};
    auto event = read_wire(*parsed);
    if (!event)
        return std::move(event).error();
    return std::move(*event);
}

Value event_to_value(Event const& e)
{
    return std::visit([](Event::Unknown const& u) { return u.raw; }, e.value);
}

Value to_value(GlobalEvent const& e)
{
    boost::json::object o;
    o["directory"] = e.directory;
    o["payload"] = event_to_value(e.payload);
    return o;
}

}
