/*
 * Describes message summaries and their token counts as lists of keys, from which the record
 * macros provide the reading, with nested records read through their own lists.
 */
#include <api/message.hpp>
#include <api/record.hpp>

namespace qvx_api {

using base::json::defaulted;
using base::json::key;
using base::json::optional;
using base::json::required;

// Every key here is defaulted, so {} and [] both give zeros, but null is refused. Key order is
// also array order: [1,2] means read 1, write 2.
QVX_API_RECORD(CacheTokens, "qvx_api::CacheTokens", key("read", &CacheTokens::read, defaulted),
    key("write", &CacheTokens::write, defaulted))

QVX_API_RECORD(Tokens, "qvx_api::Tokens", key("input", &Tokens::input, defaulted),
    key("output", &Tokens::output, defaulted), key("reasoning", &Tokens::reasoning, defaulted),
    key("cache", &Tokens::cache, defaulted))

QVX_API_RECORD(MessageInfo, "qvx_api::MessageInfo", key("id", &MessageInfo::id, required),
    key("sessionID", &MessageInfo::session_id, defaulted), key("role", &MessageInfo::role, defaulted),
    key("providerID", &MessageInfo::provider_id, defaulted),
    key("modelID", &MessageInfo::model_id, defaulted), key("model", &MessageInfo::model, optional),
    key("agent", &MessageInfo::agent, defaulted), key("cost", &MessageInfo::cost, defaulted),
    key("tokens", &MessageInfo::tokens, defaulted))

}
