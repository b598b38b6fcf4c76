#pragma once

// A session's message list as the SDK's records: the typed reply as it came, and a list the SDK
// refused as a whole (an element without its "info" or "parts") read element by element, so one
// odd message costs only what it lacks.

#include <api/error.hpp>

#include <sdk/error.hpp>
#include <sdk/types/message.hpp>

#include <base/json/value.hpp>

#include <expected>
#include <optional>
#include <vector>

namespace qvx_api {

using MessageList = std::vector<velquin::types::MessageWithParts>;

// Each element's info from its "info" (else the element itself, as an info alone), its parts
// from its "parts" when that is a list; nothing when the value is no list.
std::optional<MessageList> message_list(base::json::Value const&);

// The SDK's answer to a message list request; a 2xx reply it could not decode is read from its
// text by `message_list`.
Result<MessageList> read_messages(std::expected<MessageList, velquin::error::Error>);

}
