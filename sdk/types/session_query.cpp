/*
 * Gives both query records their single key, limit or messageID, which is left out while unset.
 */
#include <sdk/types/session_query.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

BASE_JSON_RECORD(SessionMessagesQuery, "SessionMessagesQuery",
    json::key("limit", &SessionMessagesQuery::limit, json::optional))

BASE_JSON_RECORD(SessionDiffQuery, "SessionDiffQuery",
    json::key("messageID", &SessionDiffQuery::message_id, json::optional))

}
