#pragma once

// A session's messages: the open `Message` union tagged by "role" over user and
// assistant messages, and the two replies that pair a message with its parts.

#include <sdk/types/file.hpp>
#include <sdk/types/message_assistant.hpp>
#include <sdk/types/part.hpp>
#include <sdk/types/part_file.hpp>
#include <sdk/types/provider.hpp>
#include <sdk/types/session_request.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velquin::types {

struct UserMessageSummary {
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::vector<FileDiff> diffs;
};
BASE_JSON_DECLARE(UserMessageSummary);

// The prompt as the engine recorded it; the options mirror the prompt body's.
struct UserMessage {
    std::string id;
    std::string session_id;
    UserMessageTime time;
    std::optional<UserMessageSummary> summary;
    std::string agent;
    ModelRef model;
    std::optional<std::string> system;
    std::optional<std::string> system_override;
    std::optional<base::json::OrderedMap<bool>> tools;
    std::optional<std::string> variant;
    std::optional<OutputFormat> format;
    std::optional<std::int64_t> max_steps;
    std::optional<double> max_budget_usd;
    std::optional<std::string> fallback_model;
};
BASE_JSON_DECLARE(UserMessage);

struct Message : std::variant<UserMessage, AssistantMessage, base::json::Unknown> {
    using variant::variant;
};
BASE_JSON_DECLARE(Message);

// One element of a session's message list.
struct MessageWithParts {
    Message info;
    std::vector<Part> parts;
};
BASE_JSON_DECLARE(MessageWithParts);

// The command reply: unlike the message list, a malformed assistant message fails it.
struct SessionPromptResponse {
    AssistantMessage info;
    std::vector<Part> parts;
};
BASE_JSON_DECLARE(SessionPromptResponse);

}
