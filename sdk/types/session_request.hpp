/*
 * Declares the shapes that session operations exchange as JSON. In the bodies an unset
 * std::optional leaves its key out, so a caller sets just what it wants to pass; a set false, 0 or
 * empty string is still sent. Unset therefore can't be used to send a null.
 */
#pragma once

// A session's run status, the bodies the session operations send, the structured
// output a prompt may ask for, and the two query records.

#include <sdk/types/command.hpp>
#include <sdk/types/part_file.hpp>
#include <sdk/types/permission.hpp>
#include <sdk/types/prompt.hpp>
#include <sdk/types/provider.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velquin::types {

// No fields: which alternative SessionStatus holds is the whole message.
struct SessionStatusIdle { };
BASE_JSON_DECLARE(SessionStatusIdle);

struct SessionStatusBusy { };
BASE_JSON_DECLARE(SessionStatusBusy);

struct SessionStatusRetry {
    double attempt = 0;
    std::string message;
    double next = 0;
};
BASE_JSON_DECLARE(SessionStatusRetry);

// Tagged by "type"; never fails on well-formed JSON.
struct SessionStatus
    : std::variant<SessionStatusIdle, SessionStatusBusy, SessionStatusRetry, base::json::Unknown> {
    using variant::variant;
};
BASE_JSON_DECLARE(SessionStatus);

// Written with "type": "json_schema" first; any `type` is ignored when read.
struct OutputFormat {
    // Required: a format without a schema is refused on reading.
    JsonMap schema;
    std::optional<std::string> name;
    std::optional<std::int64_t> retries;
};
BASE_JSON_DECLARE(OutputFormat);

struct SessionCreateBody {
    std::optional<std::string> id;
    std::optional<std::string> parent_id;
    std::optional<std::string> title;
    std::optional<std::vector<PermissionRule>> permission;
};
BASE_JSON_DECLARE(SessionCreateBody);

struct SessionUpdateBodyTime {
    // May be unset inside a set time, which then goes out as "time":{}.
    std::optional<double> archived;
};
BASE_JSON_DECLARE(SessionUpdateBodyTime);

struct SessionUpdateBody {
    std::optional<std::string> title;
    std::optional<SessionUpdateBodyTime> time;
    std::optional<PermissionMode> permission_mode;
};
BASE_JSON_DECLARE(SessionUpdateBody);

struct SessionPromptBody {
    std::optional<std::string> message_id;
    std::optional<ModelRef> model;
    std::optional<std::string> agent;
    std::optional<bool> no_reply;
    std::optional<base::json::OrderedMap<bool>> tools;
    std::optional<std::string> system;
    std::optional<std::string> system_override;
    std::optional<std::string> variant;
    // Set this to ask for structured output; the writer fills in the "type" key.
    std::optional<OutputFormat> format;
    // A whole number, unlike the budget below, which may have a fraction.
    std::optional<std::int64_t> max_steps;
    std::optional<double> max_budget_usd;
    std::optional<std::string> fallback_model;
    std::optional<bool> kairos;
    std::optional<bool> terminal_focus;
    // The one required key of this body: it is written even when empty, as "parts":[].
    std::vector<PartInput> parts;
};
BASE_JSON_DECLARE(SessionPromptBody);

// `model` is one string here, not a `ModelRef` as in the prompt body.
struct SessionCommandBody {
    std::optional<std::string> message_id;
    std::optional<std::string> agent;
    std::optional<std::string> model;
    // Needed even for a command without arguments; an empty string fills the place.
    std::string arguments;
    std::string command;
    std::optional<std::string> variant;
    std::optional<std::int64_t> max_steps;
    std::optional<double> max_budget_usd;
    std::optional<std::string> fallback_model;
    // Optional here, unlike in the prompt body, so no parts and an empty list are different.
    std::optional<std::vector<CommandPartInput>> parts;
};
BASE_JSON_DECLARE(SessionCommandBody);

struct SessionForkBody {
    std::optional<std::string> message_id;
};
BASE_JSON_DECLARE(SessionForkBody);

struct SessionRevertModeTraits {
    // Same order as spellings, entry by entry. A new mode goes into both lists at the same index,
    // and the array size grows with it.
    enum class Known { both, conversation, files };
    static constexpr std::string_view name = "SessionRevertMode";
    static constexpr std::array<std::string_view, 3> spellings { "both", "conversation", "files" };
};
using SessionRevertMode = base::json::OpenEnum<SessionRevertModeTraits>;

struct SessionRevertBody {
    std::string message_id;
    std::optional<std::string> part_id;
    // Unset sends no mode key at all; it isn't turned into "both".
    std::optional<SessionRevertMode> mode;
};
BASE_JSON_DECLARE(SessionRevertBody);

struct SessionSummarizeBody {
    std::string provider_id;
    std::string model_id;
    // The underscore is there because auto is a C++ keyword; the JSON key is "auto".
    std::optional<bool> auto_;
    std::optional<std::string> custom_instructions;
};
BASE_JSON_DECLARE(SessionSummarizeBody);

// Query records: written with base::json::to_query.
struct SessionListQuery {
    std::optional<double> start;
    std::optional<std::string> search;
    std::optional<double> limit;
    std::optional<bool> include_archived;
    std::optional<bool> search_content;
};
BASE_JSON_DECLARE(SessionListQuery);

struct SessionTaskOutputQuery {
    // Integers, while SessionListQuery holds its limit as a double.
    std::optional<std::int64_t> offset;
    std::optional<std::int64_t> limit;
};
BASE_JSON_DECLARE(SessionTaskOutputQuery);

}
