/*
 * Defines the JSON form of the MCP toggle and of a server's status. `McpStatus` looks at the
 * `status` key to choose a record, which then reads its own keys: `failed` leads to
 * `McpStatusFailed` and its required `error`. The records don't list `status` themselves, so a new
 * status needs both a record and a tag entry.
 */
#include <sdk/types/mcp.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

// `enabled` is required, so an object without it fails to read instead of counting as switched
// off.
BASE_JSON_RECORD(McpToggle, "McpToggle", json::short_array_tells_place,
    json::key("enabled", &McpToggle::enabled, json::required))

BASE_JSON_RECORD(McpStatusConnected, "McpStatusConnected", json::short_array_tells_place)
BASE_JSON_RECORD(McpStatusDisabled, "McpStatusDisabled", json::short_array_tells_place)
BASE_JSON_RECORD(McpStatusFailed, "McpStatusFailed", json::short_array_tells_place,
    json::key("error", &McpStatusFailed::error, json::required))
BASE_JSON_RECORD(McpStatusNeedsAuth, "McpStatusNeedsAuth", json::short_array_tells_place)
BASE_JSON_RECORD(McpStatusNeedsApproval, "McpStatusNeedsApproval", json::short_array_tells_place)
BASE_JSON_RECORD(McpStatusNeedsClientRegistration, "McpStatusNeedsClientRegistration",
    json::short_array_tells_place,
    json::key("error", &McpStatusNeedsClientRegistration::error, json::required))
BASE_JSON_RECORD(McpStatusPending, "McpStatusPending", json::short_array_tells_place,
    json::key("attempt", &McpStatusPending::attempt, json::required))

BASE_JSON_TAGGED(McpStatus, "McpStatus", "status", json::tag<McpStatusConnected>("connected"),
    json::tag<McpStatusDisabled>("disabled"), json::tag<McpStatusFailed>("failed"),
    json::tag<McpStatusNeedsAuth>("needs_auth"), json::tag<McpStatusNeedsApproval>("needs_approval"),
    json::tag<McpStatusNeedsClientRegistration>("needs_client_registration"),
    json::tag<McpStatusPending>("pending"))

}
