/*
 * Turns one message of the global stream into an event, a skip or an error, and writes an event
 * back as JSON.
 */
#include <sdk/global_event.hpp>

#include <base/json/codec.hpp>
#include <base/json/error.hpp>

namespace velquin::types {

namespace {

    using base::json::ReadError;
    using base::json::Value;

    // A "type" at the top level decides alone; the payload is looked at when there is none. Both
    // {"type":"server.heartbeat"} and {"payload":{"type":"server.heartbeat"}} match.
    bool is_heartbeat(Value const& v)
    {
        Value const* type = nullptr;
        if (v.is_object() && v.get_object().contains("type")) {
            type = v.get_object().if_contains("type");
        } else {
            // With an error code, a missing path gives null instead of throwing.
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
    // Tested before the typed read, so a keep-alive need not fit the GlobalEvent record.
    if (is_heartbeat(*parsed))
        return events::Skip {};
    auto event = base::json::read<GlobalEvent>(*parsed);
    if (!event)
        return std::move(event).error();
    return std::move(*event);
}

Value to_value(GlobalEvent const& e)
{
    boost::json::object o;
    o["directory"] = e.directory.value_or("");
    o["payload"] = base::json::to_value(e.payload);
    return o;
}

}
