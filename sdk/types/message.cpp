/*
 * Binds user messages, the message union and the two replies to their JSON keys. Message picks its
 * record by "role", which is no field of UserMessage or AssistantMessage: the union writes it
 * itself, ahead of the record's own keys. SessionPromptResponse holds an AssistantMessage
 * directly, so it needs no role, drops one that is given, and passes on a failure that Message
 * would have turned into Unknown.
 */
#include <sdk/types/message.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// Only diffs is required. A summary of just a title therefore fails, and with it the user message
// around it, which Message then keeps as Unknown.
BASE_JSON_RECORD(UserMessageSummary, "UserMessageSummary",
    json::key("title", &UserMessageSummary::title, json::optional),
    json::key("body", &UserMessageSummary::body, json::optional),
    json::key("diffs", &UserMessageSummary::diffs, json::required))

BASE_JSON_RECORD(UserMessage, "UserMessage", json::key("id", &UserMessage::id, json::required),
    json::key("sessionID", &UserMessage::session_id, json::required),
    json::key("time", &UserMessage::time, json::required),
    json::key("summary", &UserMessage::summary, json::optional),
    json::key("agent", &UserMessage::agent, json::required),
    json::key("model", &UserMessage::model, json::required),
    json::key("system", &UserMessage::system, json::optional),
    json::key("systemOverride", &UserMessage::system_override, json::optional),
    json::key("tools", &UserMessage::tools, json::optional),
    json::key("variant", &UserMessage::variant, json::optional),
    json::key("format", &UserMessage::format, json::optional),
    json::key("maxSteps", &UserMessage::max_steps, json::optional),
    json::key("maxBudgetUsd", &UserMessage::max_budget_usd, json::optional),
    json::key("fallbackModel", &UserMessage::fallback_model, json::optional))

BASE_JSON_TAGGED(
    Message, "Message", "role", json::tag<UserMessage>("user"), json::tag<AssistantMessage>("assistant"))

BASE_JSON_RECORD(MessageWithParts, "MessageWithParts",
    json::key("info", &MessageWithParts::info, json::required),
    json::key("parts", &MessageWithParts::parts, json::required))

BASE_JSON_RECORD(SessionPromptResponse, "SessionPromptResponse",
    json::key("info", &SessionPromptResponse::info, json::required),
    json::key("parts", &SessionPromptResponse::parts, json::required))

}
