#pragma once

// One message of the engine's global event stream: the envelope {directory, payload}
// and the event in it. Keep-alives ("server.heartbeat") are dropped here.

#include <sdk/events.hpp>

#include <base/json/value.hpp>
#include <sdk/types/event.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velquin::types {

// The envelope, the event union and their readers are the records' (sdk/types/event.hpp);
// this side parses each message once, drops keep-alives and hands the rest on.
// Written back with "directory" as text, empty for none.
base::json::Value to_value(GlobalEvent const&);

}
