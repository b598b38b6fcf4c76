#include <sdk/types/mcp.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

BASE_JSON_RECORD(McpToggle, "McpToggle", json::key("enabled", &McpToggle::enabled, json::required))

BASE_JSON_RECORD(McpStatusConnected, "McpStatusConnected")
BASE_JSON_RECORD(McpStatusDisabled, "McpStatusDisabled")
BASE_JSON_RECORD(McpStatusFailed, "McpStatusFailed", json::key("error", &McpStatusFailed::error, json::required))
BASE_JSON_RECORD(McpStatusNeedsAuth, "McpStatusNeedsAuth")
BASE_JSON_RECORD(McpStatusNeedsApproval, "McpStatusNeedsApproval")
BASE_JSON_RECORD(McpStatusNeedsClientRegistration, "McpStatusNeedsClientRegistration",
    json::key("error", &McpStatusNeedsClientRegistration::error, json::required))
BASE_JSON_RECORD(McpStatusPending, "McpStatusPending",
    json::key("attempt", &McpStatusPending::attempt, json::required))

BASE_JSON_TAGGED(McpStatus, "McpStatus", "status",
    "connected", "disabled", "failed", "needs_auth", "needs_approval", "needs_client_registration", "pending")

}
