/*
 * Maps the two permission sections to JSON. In "permission", a config is tried as an object of
 * tools first and as a single action second, while each rule is tried as an action first and as a
 * map of patterns second. Tool names without a key of their own are collected as extra rules.
 * "permissions" is a plain record of lists and modes and has no such collection, so its unknown
 * keys are dropped.
 */
#include <sdk/types/config_permission.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;
using PermissionToolsRow = PermissionConfigObject;

BASE_JSON_ENUM(PermissionActionConfig)
BASE_JSON_UNTAGGED(PermissionRuleConfig, "PermissionRuleConfig")

BASE_JSON_RECORD(PermissionConfigObject, "PermissionConfigObject",
    json::key("__originalKeys", &PermissionToolsRow::original_keys, json::optional),
    json::key("read", &PermissionToolsRow::read, json::optional),
    json::key("edit", &PermissionToolsRow::edit, json::optional),
    json::key("glob", &PermissionToolsRow::glob, json::optional),
    json::key("grep", &PermissionToolsRow::grep, json::optional),
    json::key("list", &PermissionToolsRow::list, json::optional),
    json::key("bash", &PermissionToolsRow::bash, json::optional),
    json::key("task", &PermissionToolsRow::task, json::optional),
    json::key("external_directory", &PermissionToolsRow::external_directory, json::optional),
    json::key("todowrite", &PermissionToolsRow::todowrite, json::optional),
    json::key("todoread", &PermissionToolsRow::todoread, json::optional),
    json::key("question", &PermissionToolsRow::question, json::optional),
    json::key("webfetch", &PermissionToolsRow::webfetch, json::optional),
    json::key("websearch", &PermissionToolsRow::websearch, json::optional),
    json::key("codesearch", &PermissionToolsRow::codesearch, json::optional),
    json::key("lsp", &PermissionToolsRow::lsp, json::optional),
    json::key("doom_loop", &PermissionToolsRow::doom_loop, json::optional),
    json::key("additionalDirectories", &PermissionToolsRow::additional_directories, json::optional),
    json::key("workspaceRoot", &PermissionToolsRow::workspace_root, json::optional),
    json::extras(&PermissionToolsRow::extra))

BASE_JSON_UNTAGGED(PermissionConfig, "PermissionConfig")

BASE_JSON_ENUM(PermissionModeConfig)

BASE_JSON_RECORD(PermissionsConfig, "PermissionsConfig",
    json::key("allow", &PermissionsConfig::allow, json::optional),
    json::key("deny", &PermissionsConfig::deny, json::optional),
    json::key("ask", &PermissionsConfig::ask, json::optional),
    json::key("defaultMode", &PermissionsConfig::default_mode, json::optional),
    json::key(
        "disableBypassPermissionsMode", &PermissionsConfig::disable_bypass_permissions_mode, json::optional))

}
