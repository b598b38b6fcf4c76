/*
 * Gathers the engine's settings into one aggregate, with the larger sections defined in the
 * headers it includes. The optional around each member tells a setting that was never given from
 * one set to false, zero or an empty list. Tables keyed by free names, such as providers or
 * environment entries, are ordered maps, so they are written in the order they hold. The members
 * stand in the same order as the key table that reads and writes them.
 */
#pragma once

// The engine's whole configuration, the body of GET /config: 51 optional keys, each
// a plain value or a section read by its own record. Keys outside the table are
// dropped; the writer keeps the table's order.

#include <sdk/types/config_agent.hpp>
#include <sdk/types/config_browser.hpp>
#include <sdk/types/config_commands.hpp>
#include <sdk/types/config_compaction.hpp>
#include <sdk/types/config_experimental.hpp>
#include <sdk/types/config_hooks.hpp>
#include <sdk/types/config_lsp.hpp>
#include <sdk/types/config_mcp.hpp>
#include <sdk/types/config_memory.hpp>
#include <sdk/types/config_permission.hpp>
#include <sdk/types/config_provider.hpp>
#include <sdk/types/config_server.hpp>
#include <sdk/types/task_output.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/registry.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin::types {

struct Config {
    std::optional<std::string> schema;
    std::optional<LogLevel> log_level;
    std::optional<bool> sandbox;
    std::optional<bool> sandbox_auto_approve;
    std::optional<ConfigSandboxBackend> sandbox_backend;
    std::optional<std::vector<std::string>> sandbox_writable_paths;
    std::optional<ServerConfig> server;
    // Maps each command's name to its definition.
    std::optional<base::json::OrderedMap<ConfigCommandValue>> command;
    std::optional<ConfigWatcher> watcher;
    std::optional<std::vector<std::string>> plugin;
    // Each name holds a list, so several hook entries can stand under one key.
    std::optional<base::json::OrderedMap<std::vector<ConfigHooksValueItem>>> hooks;
    std::optional<ConfigVerification> verification;
    std::optional<bool> recap;
    std::optional<std::string> output_style;
    std::optional<ConfigToolSearch> tool_search;
    std::optional<bool> snapshot;
    std::optional<ConfigShare> share;
    std::optional<bool> autoshare;
    std::optional<ConfigAutoupdate> autoupdate;
    std::optional<bool> usage_report;
    // This list and the next are read separately, and nothing here reconciles a provider named in
    // both.
    std::optional<std::vector<std::string>> disabled_providers;
    std::optional<std::vector<std::string>> enabled_providers;
    std::optional<std::string> model;
    std::optional<std::string> fallback_model;
    std::optional<std::string> small_model;
    std::optional<std::string> advisor_model;
    std::optional<std::string> plan_model;
    std::optional<ConfigMemory> memory;
    std::optional<std::string> default_agent;
    std::optional<std::string> username;
    // Same element type as the agent table below, but only "build" and "plan" are named members
    // there; other modes land in its extra map.
    std::optional<ConfigMode> mode;
    std::optional<ConfigAgent> agent;
    std::optional<base::json::OrderedMap<ProviderConfig>> provider;
    std::optional<base::json::OrderedMap<McpEntry>> mcp;
    std::optional<bool> enable_all_project_mcp_servers;
    std::optional<std::vector<std::string>> enabled_mcp_json_servers;
    std::optional<std::vector<std::string>> disabled_mcp_json_servers;
    std::optional<ConfigFormatter> formatter;
    std::optional<ConfigLsp> lsp;
    std::optional<std::vector<std::string>> instructions;
    // "permission" and "permissions" differ by one letter but are separate keys with separate
    // types, and both may be set at once.
    std::optional<PermissionConfig> permission;
    std::optional<PermissionsConfig> permissions;
    std::optional<base::json::OrderedMap<bool>> tools;
    std::optional<ConfigEnterprise> enterprise;
    std::optional<ConfigCompaction> compaction;
    std::optional<ConfigCache> cache;
    std::optional<ConfigExperimental> experimental;
    std::optional<base::json::OrderedMap<std::string>> env;
    std::optional<bool> include_co_authored_by;
    std::optional<ConfigBrowser> browser;
    std::optional<ConfigWorktree> worktree;
};
BASE_JSON_DECLARE(Config);

// A value that carries nothing but its type: {"type": tag}.
inline base::json::Value tag_only(std::string_view tag)
{
    // The qualified name matters: a plain tag_only here would find this very function and call
    // itself without end.
    return base::json::tag_only(tag);
}

}
