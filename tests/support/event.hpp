#pragma once

// A server event fixture as the application receives it: the JSON fixture read by the SDK into its
// typed event, as the event stream reads each message. What the SDK cannot read is its Unknown.

#include <tests/support/json.hpp>

#include <sdk/types/event.hpp>

#include <string_view>

namespace test_support {

inline velquin::types::Event event(base::json::Value const& value)
{
    // Reading an event from a value never fails.
    return base::json::read<velquin::types::Event>(value).value();
}

inline velquin::types::Event event(std::string_view text)
{
    return event(json(text));
}

inline velquin::types::Event event(char const* text)
{
    return event(std::string_view(text));
}

inline velquin::types::Event event(std::string const& text)
{
    return event(std::string_view(text));
}

// A part fixture as the SDK reads it inside an event.
inline velquin::types::Part part(std::string_view text)
{
    return base::json::read<velquin::types::Part>(json(text)).value();
}

}
