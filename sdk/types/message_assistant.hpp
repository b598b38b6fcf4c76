#pragma once

// One reply of the agent as the engine records it, and the open union of the errors a
// reply can end with.

#include <sdk/types/api_error.hpp>
#include <sdk/types/message_tokens.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <optional>
#include <string>
#include <variant>

namespace velquin::types {

struct AssistantMessageTime {
    double created = 0;
    std::optional<double> completed;
};
BASE_JSON_DECLARE(AssistantMessageTime);

struct AssistantMessagePath {
    std::string cwd;
    std::string root;
};
BASE_JSON_DECLARE(AssistantMessagePath);

// Tagged by "name"; an error none of the kinds read is kept whole.
struct AssistantMessageError : std::variant<ApiError, UnknownError, ProviderAuthError, MessageAbortedError,
                                   StructuredOutputError, MessageOutputLengthError, base::json::Unknown> {
    using variant::variant;
};
BASE_JSON_DECLARE(AssistantMessageError);

// The error's kind as the engine names it ("APIError"); an unknown error's own "name" when that is
// a text, else "".
std::string_view type_name(AssistantMessageError const&);

struct AssistantMessage {
    std::string id;
    std::string session_id;
    AssistantMessageTime time;
    std::optional<AssistantMessageError> error;
    std::string parent_id;
    std::string model_id;
    std::string provider_id;
    std::string mode;
    std::string agent;
    AssistantMessagePath path;
    std::optional<bool> summary;
    double cost = 0;
    AssistantMessageTokens tokens;
    std::optional<std::string> finish;
    // A structured result of JSON null cannot be told from none: null reads as absent.
    std::optional<base::json::Value> structured;
};
BASE_JSON_DECLARE(AssistantMessage);

}
