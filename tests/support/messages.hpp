#pragma once

// A loaded message list fixture as the application receives it: the JSON list read into the SDK's
// records, as a list the SDK refused as a whole is read, so a lean fixture keeps every element.

#include <tests/support/json.hpp>

#include <api/message_list.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace test_support {

inline qvx_api::MessageList messages(base::json::Value const& list)
{
    auto read = qvx_api::message_list(list);
    if (!read)
        throw std::invalid_argument("a message list fixture is a JSON list");
    return std::move(*read);
}

inline qvx_api::MessageList messages(std::string_view text)
{
    return messages(json(text));
}

inline qvx_api::MessageList messages(char const* text)
{
    return messages(std::string_view(text));
}

inline qvx_api::MessageList messages(std::string const& text)
{
    return messages(std::string_view(text));
}

}
