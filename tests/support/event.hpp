#pragma once

// A server event fixture as the application receives it: the JSON fixture read by the SDK into its
// typed event, as the event stream reads each message. What the SDK cannot read is its Unknown.

#include <tests/support/json.hpp>

#include <sdk/types/event.hpp>

#include <string>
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

// A tool call fixture as the engine sends it, from a state that names only what a case is about:
// the part gets its ids, and the state the keys its status requires that it leaves out, as the
// engine writes them when there is nothing to say (no input, output or error, an empty title and
// metadata, started and ended at `at` ms). A state of another status is left as it is.
inline velquin::types::Part tool_part(std::string_view tool, std::string_view state, double at = 0)
{
    auto v = json(state);
    if (auto* o = v.if_object()) {
        auto fill = [o](std::string_view key, base::json::Value value) {
            if (!o->contains(key))
                o->emplace(key, std::move(value));
        };
        // A copy: fill adds keys to the same object, which moves its values.
        auto const* status = o->if_contains("status");
        std::string const s = status && status->is_string() ? std::string(status->get_string()) : "";
        if (s == "pending" || s == "running" || s == "completed" || s == "error")
            fill("input", boost::json::object());
        if (s == "pending")
            fill("raw", "");
        if (s == "running")
            fill("time", boost::json::object { { "start", at } });
        if (s == "completed") {
            fill("output", "");
            fill("title", "");
            fill("metadata", boost::json::object());
        }
        if (s == "error")
            fill("error", "");
        if (s == "completed" || s == "error")
            fill("time", boost::json::object { { "start", at }, { "end", at } });
    }
    base::json::Value part = boost::json::object { { "id", "prt_1" }, { "sessionID", "ses_1" },
        { "messageID", "msg_1" }, { "type", "tool" }, { "callID", "call_1" }, { "tool", tool } };
    part.as_object()["state"] = std::move(v);
    return base::json::read<velquin::types::Part>(part).value();
}

// A part fixture as the SDK reads it inside an event.
inline velquin::types::Part part(std::string_view text)
{
    return base::json::read<velquin::types::Part>(json(text)).value();
}

}
