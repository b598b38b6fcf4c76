/*
 * Ties the permission records to their JSON keys, in the order they are written. A request must
 * carry "patterns", "metadata" and "always", even when they are empty; only "tool" may be left
 * out. A reply needs its answer, while the message with it is optional.
 */
#include <sdk/types/permission.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// The spellings come from the traits in the header, where default_ and auto_ stand for "default"
// and "auto", so a new value is added there and not here.
BASE_JSON_ENUM(PermissionAction)
BASE_JSON_ENUM(PermissionMode)
BASE_JSON_ENUM(EventPermissionRepliedPropertiesReply)

BASE_JSON_RECORD(PermissionRule, "PermissionRule",
    json::key("permission", &PermissionRule::permission, json::required),
    json::key("pattern", &PermissionRule::pattern, json::required),
    json::key("action", &PermissionRule::action, json::required))

BASE_JSON_RECORD(PermissionRequestTool, "PermissionRequestTool",
    json::key("messageID", &PermissionRequestTool::message_id, json::required),
    json::key("callID", &PermissionRequestTool::call_id, json::required))

BASE_JSON_RECORD(PermissionRequest, "PermissionRequest",
    json::key("id", &PermissionRequest::id, json::required),
    json::key("sessionID", &PermissionRequest::session_id, json::required),
    json::key("permission", &PermissionRequest::permission, json::required),
    json::key("patterns", &PermissionRequest::patterns, json::required),
    json::key("metadata", &PermissionRequest::metadata, json::required),
    json::key("always", &PermissionRequest::always, json::required),
    json::key("tool", &PermissionRequest::tool, json::optional))

BASE_JSON_RECORD(PermissionReplyBody, "PermissionReplyBody",
    json::key("reply", &PermissionReplyBody::reply, json::required),
    json::key("message", &PermissionReplyBody::message, json::optional))

}
