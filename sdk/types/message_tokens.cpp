/*
 * Ties the token count structs to their JSON keys, so that the cache record can be read on its own
 * or inside the larger one.
 */
#include <sdk/types/message_tokens.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

// Key order is also array order: `[1,2]` gives read 1 and write 2.
BASE_JSON_RECORD(AssistantMessageTokensCache, "AssistantMessageTokensCache",
    json::key("read", &AssistantMessageTokensCache::read, json::required),
    json::key("write", &AssistantMessageTokensCache::write, json::required))

BASE_JSON_RECORD(AssistantMessageTokens, "AssistantMessageTokens",
    json::key("input", &AssistantMessageTokens::input, json::required),
    json::key("output", &AssistantMessageTokens::output, json::required),
    json::key("reasoning", &AssistantMessageTokens::reasoning, json::required),
    json::key("cache", &AssistantMessageTokens::cache, json::required))

}
