#pragma once

// The configuration's two permission sections: "permission" (one action, or actions
// per tool) and "permissions" (allow, deny and ask lists with a default mode).

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velquin::types {

struct PermissionActionConfigTraits {
    enum class Known { ask, allow, deny };
    static constexpr std::string_view name = "PermissionActionConfig";
    static constexpr std::array<std::string_view, 3> spellings { "ask", "allow", "deny" };
};
using PermissionActionConfig = base::json::OpenEnum<PermissionActionConfigTraits>;

// One action, or actions by pattern; the action form is tried first, so
// {"allow": null} is an action.
struct PermissionRuleConfig
    : std::variant<PermissionActionConfig, base::json::OrderedMap<PermissionActionConfig>> {
    using variant::variant;
};
BASE_JSON_DECLARE(PermissionRuleConfig);

struct PermissionConfigObject {
    // Carried as data only; the writer keeps its own order.
    std::optional<std::vector<std::string>> original_keys;
    std::optional<PermissionRuleConfig> read;
    std::optional<PermissionRuleConfig> edit;
    std::optional<PermissionRuleConfig> glob;
    std::optional<PermissionRuleConfig> grep;
    std::optional<PermissionRuleConfig> list;
    std::optional<PermissionRuleConfig> bash;
    std::optional<PermissionRuleConfig> task;
    std::optional<PermissionRuleConfig> external_directory;
    std::optional<PermissionActionConfig> todowrite;
    std::optional<PermissionActionConfig> todoread;
    std::optional<PermissionActionConfig> question;
    std::optional<PermissionActionConfig> webfetch;
    std::optional<PermissionActionConfig> websearch;
    std::optional<PermissionActionConfig> codesearch;
    std::optional<PermissionRuleConfig> lsp;
    std::optional<PermissionActionConfig> doom_loop;
    std::optional<std::vector<std::string>> additional_directories;
    std::optional<std::string> workspace_root;
    // Every other tool name, with its rule.
    base::json::OrderedMap<PermissionRuleConfig> extra;
};
BASE_JSON_DECLARE(PermissionConfigObject);

struct PermissionConfig : std::variant<PermissionConfigObject, PermissionActionConfig> {
    using variant::variant;
};
BASE_JSON_DECLARE(PermissionConfig);

// Five known modes; any other, "dontAsk" among them, is kept as its text.
struct PermissionModeConfigTraits {
    enum class Known { default_, accept_edits, plan, auto_, bypass_permissions };
    static constexpr std::string_view name = "PermissionModeConfig";
    static constexpr std::array<std::string_view, 5> spellings { "default", "acceptEdits", "plan", "auto",
        "bypassPermissions" };
};
using PermissionModeConfig = base::json::OpenEnum<PermissionModeConfigTraits>;

struct PermissionsConfig {
    std::optional<std::vector<std::string>> allow;
    std::optional<std::vector<std::string>> deny;
    std::optional<std::vector<std::string>> ask;
    std::optional<PermissionModeConfig> default_mode;
    std::optional<std::string> disable_bypass_permissions_mode;
};
BASE_JSON_DECLARE(PermissionsConfig);

}
