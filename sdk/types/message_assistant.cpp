/*
 * Binds the assistant message, its parts and its errors to their JSON keys. An error's kind is
 * chosen by "name", and one that does not read becomes Unknown, so a bad error never fails the
 * message that carries it.
 */
#include <sdk/types/message_assistant.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

BASE_JSON_RECORD(AssistantMessageTime, "AssistantMessageTime",
    json::key("created", &AssistantMessageTime::created, json::required),
    json::key("completed", &AssistantMessageTime::completed, json::optional))

BASE_JSON_RECORD(AssistantMessagePath, "AssistantMessagePath",
    json::key("cwd", &AssistantMessagePath::cwd, json::required),
    json::key("root", &AssistantMessagePath::root, json::required))

BASE_JSON_TAGGED(AssistantMessageError, "AssistantMessageError", "name", json::tag<ApiError>("APIError"),
    json::tag<UnknownError>("UnknownError"), json::tag<ProviderAuthError>("ProviderAuthError"),
    json::tag<MessageAbortedError>("MessageAbortedError"),
    json::tag<StructuredOutputError>("StructuredOutputError"),
    json::tag<MessageOutputLengthError>("MessageOutputLengthError"))

std::string_view type_name(AssistantMessageError const& error)
{
    // Uses the union's own tag table, so the names match those in the JSON. An unknown error's
    // name is its own text, so do not keep the view longer than the error.
    return json::tag_of(AssistantMessageError_json_tags, error);
}

// The order here is also the order of the array form, where error and summary need a null to hold
// their places and only the last two entries may be left off. A key inserted in the middle would
// shift the later positions.
BASE_JSON_RECORD(AssistantMessage, "AssistantMessage", json::key("id", &AssistantMessage::id, json::required),
    json::key("sessionID", &AssistantMessage::session_id, json::required),
    json::key("time", &AssistantMessage::time, json::required),
    json::key("error", &AssistantMessage::error, json::optional),
    json::key("parentID", &AssistantMessage::parent_id, json::required),
    json::key("modelID", &AssistantMessage::model_id, json::required),
    json::key("providerID", &AssistantMessage::provider_id, json::required),
    json::key("mode", &AssistantMessage::mode, json::required),
    json::key("agent", &AssistantMessage::agent, json::required),
    json::key("path", &AssistantMessage::path, json::required),
    json::key("summary", &AssistantMessage::summary, json::optional),
    json::key("cost", &AssistantMessage::cost, json::required),
    json::key("tokens", &AssistantMessage::tokens, json::required),
    json::key("finish", &AssistantMessage::finish, json::optional),
    json::key("structured", &AssistantMessage::structured, json::optional))

}
