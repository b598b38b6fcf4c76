#pragma once

// What the agent asks leave to do, the user's answer, and the rules and modes that
// sessions and agents hold.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace velquin::types {

struct PermissionActionTraits {
    enum class Known { allow, deny, ask };
    static constexpr std::string_view name = "PermissionAction";
    static constexpr std::array<std::string_view, 3> spellings { "allow", "deny", "ask" };
};
using PermissionAction = base::json::OpenEnum<PermissionActionTraits>;

struct PermissionModeTraits {
    enum class Known { default_, acceptEdits, plan, auto_, bypassPermissions, dontAsk };
    static constexpr std::string_view name = "PermissionMode";
    static constexpr std::array<std::string_view, 6> spellings { "default", "acceptEdits", "plan", "auto",
        "bypassPermissions", "dontAsk" };
};
using PermissionMode = base::json::OpenEnum<PermissionModeTraits>;

// The answer to a permission request; the "permission.replied" event carries it too.
struct EventPermissionRepliedPropertiesReplyTraits {
    enum class Known { once, always, reject };
    static constexpr std::string_view name = "EventPermissionRepliedPropertiesReply";
    static constexpr std::array<std::string_view, 3> spellings { "once", "always", "reject" };
};
using EventPermissionRepliedPropertiesReply
    = base::json::OpenEnum<EventPermissionRepliedPropertiesReplyTraits>;

struct PermissionRule {
    std::string permission;
    std::string pattern;
    PermissionAction action;
};
BASE_JSON_DECLARE(PermissionRule);

// The tool call that raised a permission request or a question.
struct PermissionRequestTool {
    std::string message_id;
    std::string call_id;
};
BASE_JSON_DECLARE(PermissionRequestTool);

struct PermissionRequest {
    std::string id;
    std::string session_id;
    std::string permission;
    std::vector<std::string> patterns;
    base::json::OrderedMap<base::json::Value> metadata;
    std::vector<std::string> always;
    std::optional<PermissionRequestTool> tool;
};
BASE_JSON_DECLARE(PermissionRequest);

struct PermissionReplyBody {
    EventPermissionRepliedPropertiesReply reply;
    std::optional<std::string> message;
};
BASE_JSON_DECLARE(PermissionReplyBody);

}
