#pragma once

// The query records of a session's messages and changed files: written into the URL
// with base::json::to_query, never read.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <optional>
#include <string>

namespace velquin::types {

struct SessionMessagesQuery {
    std::optional<double> limit;
};
BASE_JSON_DECLARE(SessionMessagesQuery);

struct SessionDiffQuery {
    // An empty id is set: it goes out as "messageID=".
    std::optional<std::string> message_id;
};
BASE_JSON_DECLARE(SessionDiffQuery);

}
