/*
 * Converts session status, request bodies and queries between their records and JSON. Plain
 * records get by with a key table; the status is a union chosen by "type"; OutputFormat has
 * hand-written functions because its "type" is a constant with no field behind it.
 * SessionPromptBody reaches those functions through its format key.
 */
#include <sdk/types/session_request.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// Idle and busy carry no fields, so the tag alone makes up the text, as in {"type":"idle"}. Retry
// needs its three keys: {"type":"retry","attempt":1} lacks message and next, so it is kept as
// base::json::Unknown instead of being read with defaults.
BASE_JSON_RECORD(SessionStatusIdle, "SessionStatusIdle")
BASE_JSON_RECORD(SessionStatusBusy, "SessionStatusBusy")

BASE_JSON_RECORD(SessionStatusRetry, "SessionStatusRetry",
    json::key("attempt", &SessionStatusRetry::attempt, json::required),
    json::key("message", &SessionStatusRetry::message, json::required),
    json::key("next", &SessionStatusRetry::next, json::required))

BASE_JSON_TAGGED(SessionStatus, "SessionStatus", "type", json::tag<SessionStatusIdle>("idle"),
    json::tag<SessionStatusBusy>("busy"), json::tag<SessionStatusRetry>("retry"))

namespace {
    // One table shared by both readers and the writer, which keeps their keys in step. It has no
    // entry for "type", as the writer puts that key in itself.
    constexpr auto output_format_table
        = json::record<OutputFormat>(json::key("schema", &OutputFormat::schema, json::required),
            json::key("name", &OutputFormat::name, json::optional),
            json::key("retries", &OutputFormat::retries, json::optional));
}

// Reads from JSON text. As "type" isn't in the table, it counts as an extra key and is skipped,
// whatever its value: {"type":"text","schema":{}} reads fine and would be written back with
// "json_schema".
bool json_read(json::TextReader& r, OutputFormat& out)
{
    // A missing schema makes the read fail, while name and retries may be absent or null.
    return json::detail::read_record(r, output_format_table, out, "OutputFormat");
}

// Reads from an already parsed json::Value by the same table as the text reader, so a change to
// the keys reaches both.
bool json_read(json::ValueReader& r, json::Value const& v, OutputFormat& out)
{
    return json::detail::read_record(r, v, output_format_table, out, "OutputFormat");
}

// Not an exact mirror of the readers: it adds a key that they ignore.
void json_write(OutputFormat const& in, json::Value& out)
{
    // The reference matters: auto without & would fill a copy and leave the caller's value an
    // empty object.
    auto& object = out.emplace_object();
    // Must come before the loop, since "type" has to stand first in the written object.
    object.emplace("type", "json_schema");
    // The lambda is generic because the entries differ in type: a map, an optional string and an
    // optional integer. Unset optionals add nothing, so an empty schema alone gives
    // {"type":"json_schema","schema":{}}.
    output_format_table.each([&](auto const& k) { json::detail::write_member(k, in, object); });
}

// The functions above take the place of BASE_JSON_RECORD, so the name is registered in a line of
// its own. In the tables below, SessionListQuery keeps include_archived and search_content in
// snake case, where the bodies use forms like permissionMode.
BASE_JSON_REGISTER(OutputFormat, "OutputFormat")

BASE_JSON_RECORD(SessionCreateBody, "SessionCreateBody",
    json::key("id", &SessionCreateBody::id, json::optional),
    json::key("parentID", &SessionCreateBody::parent_id, json::optional),
    json::key("title", &SessionCreateBody::title, json::optional),
    json::key("permission", &SessionCreateBody::permission, json::optional))

BASE_JSON_RECORD(SessionUpdateBodyTime, "SessionUpdateBodyTime",
    json::key("archived", &SessionUpdateBodyTime::archived, json::optional))

BASE_JSON_RECORD(SessionUpdateBody, "SessionUpdateBody",
    json::key("title", &SessionUpdateBody::title, json::optional),
    json::key("time", &SessionUpdateBody::time, json::optional),
    json::key("permissionMode", &SessionUpdateBody::permission_mode, json::optional))

BASE_JSON_RECORD(SessionPromptBody, "SessionPromptBody",
    json::key("messageID", &SessionPromptBody::message_id, json::optional),
    json::key("model", &SessionPromptBody::model, json::optional),
    json::key("agent", &SessionPromptBody::agent, json::optional),
    json::key("noReply", &SessionPromptBody::no_reply, json::optional),
    json::key("tools", &SessionPromptBody::tools, json::optional),
    json::key("system", &SessionPromptBody::system, json::optional),
    json::key("systemOverride", &SessionPromptBody::system_override, json::optional),
    json::key("variant", &SessionPromptBody::variant, json::optional),
    json::key("format", &SessionPromptBody::format, json::optional),
    json::key("maxSteps", &SessionPromptBody::max_steps, json::optional),
    json::key("maxBudgetUsd", &SessionPromptBody::max_budget_usd, json::optional),
    json::key("fallbackModel", &SessionPromptBody::fallback_model, json::optional),
    json::key("kairos", &SessionPromptBody::kairos, json::optional),
    json::key("terminalFocus", &SessionPromptBody::terminal_focus, json::optional),
    json::key("parts", &SessionPromptBody::parts, json::required))

BASE_JSON_RECORD(SessionCommandBody, "SessionCommandBody",
    json::key("messageID", &SessionCommandBody::message_id, json::optional),
    json::key("agent", &SessionCommandBody::agent, json::optional),
    json::key("model", &SessionCommandBody::model, json::optional),
    json::key("arguments", &SessionCommandBody::arguments, json::required),
    json::key("command", &SessionCommandBody::command, json::required),
    json::key("variant", &SessionCommandBody::variant, json::optional),
    json::key("maxSteps", &SessionCommandBody::max_steps, json::optional),
    json::key("maxBudgetUsd", &SessionCommandBody::max_budget_usd, json::optional),
    json::key("fallbackModel", &SessionCommandBody::fallback_model, json::optional),
    json::key("parts", &SessionCommandBody::parts, json::optional))

BASE_JSON_RECORD(
    SessionForkBody, "SessionForkBody", json::key("messageID", &SessionForkBody::message_id, json::optional))

BASE_JSON_ENUM(SessionRevertMode)

BASE_JSON_RECORD(SessionRevertBody, "SessionRevertBody",
    json::key("messageID", &SessionRevertBody::message_id, json::required),
    json::key("partID", &SessionRevertBody::part_id, json::optional),
    json::key("mode", &SessionRevertBody::mode, json::optional))

BASE_JSON_RECORD(SessionSummarizeBody, "SessionSummarizeBody",
    json::key("providerID", &SessionSummarizeBody::provider_id, json::required),
    json::key("modelID", &SessionSummarizeBody::model_id, json::required),
    json::key("auto", &SessionSummarizeBody::auto_, json::optional),
    json::key("customInstructions", &SessionSummarizeBody::custom_instructions, json::optional))

BASE_JSON_RECORD(SessionListQuery, "SessionListQuery",
    json::key("start", &SessionListQuery::start, json::optional),
    json::key("search", &SessionListQuery::search, json::optional),
    json::key("limit", &SessionListQuery::limit, json::optional),
    json::key("include_archived", &SessionListQuery::include_archived, json::optional),
    json::key("search_content", &SessionListQuery::search_content, json::optional))

BASE_JSON_RECORD(SessionTaskOutputQuery, "SessionTaskOutputQuery",
    json::key("offset", &SessionTaskOutputQuery::offset, json::optional),
    json::key("limit", &SessionTaskOutputQuery::limit, json::optional))

}
