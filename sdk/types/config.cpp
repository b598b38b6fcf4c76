/*
 * Binds each member of Config to its key in the engine's configuration, in one table that serves
 * reading and writing. Sections such as the agents, the permissions or the browser settings are
 * handed to the codecs of their own types, so this table knows only their keys. Since no key is
 * required, an empty object is a valid configuration.
 */
#include <sdk/types/config.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

// The key strings are the wire format and follow no single style: "logLevel" stands beside
// "output_style", and "enabledMcpjsonServers" has a small j where its member has mcp_json. Copy
// them exactly, because a misspelled key raises no error: the setting is skipped on reading and
// its member stays unset. Unlike the agent records this table has no extras entry, so a
// configuration that is read and written back loses the keys it does not name. A null also reads
// as unset and its key is gone afterwards, while false or an empty list stays. A new setting needs
// a member in Config and an entry here, placed where the writer should put it.
BASE_JSON_RECORD(Config, "Config", json::key("$schema", &Config::schema, json::optional),
    json::key("logLevel", &Config::log_level, json::optional),
    json::key("sandbox", &Config::sandbox, json::optional),
    json::key("sandboxAutoApprove", &Config::sandbox_auto_approve, json::optional),
    json::key("sandboxBackend", &Config::sandbox_backend, json::optional),
    json::key("sandboxWritablePaths", &Config::sandbox_writable_paths, json::optional),
    json::key("server", &Config::server, json::optional),
    json::key("command", &Config::command, json::optional),
    json::key("watcher", &Config::watcher, json::optional),
    json::key("plugin", &Config::plugin, json::optional), json::key("hooks", &Config::hooks, json::optional),
    json::key("verification", &Config::verification, json::optional),
    json::key("recap", &Config::recap, json::optional),
    json::key("output_style", &Config::output_style, json::optional),
    json::key("tool_search", &Config::tool_search, json::optional),
    json::key("snapshot", &Config::snapshot, json::optional),
    json::key("share", &Config::share, json::optional),
    json::key("autoshare", &Config::autoshare, json::optional),
    json::key("autoupdate", &Config::autoupdate, json::optional),
    json::key("usageReport", &Config::usage_report, json::optional),
    json::key("disabled_providers", &Config::disabled_providers, json::optional),
    json::key("enabled_providers", &Config::enabled_providers, json::optional),
    json::key("model", &Config::model, json::optional),
    json::key("fallback_model", &Config::fallback_model, json::optional),
    json::key("small_model", &Config::small_model, json::optional),
    json::key("advisor_model", &Config::advisor_model, json::optional),
    json::key("plan_model", &Config::plan_model, json::optional),
    json::key("memory", &Config::memory, json::optional),
    json::key("default_agent", &Config::default_agent, json::optional),
    json::key("username", &Config::username, json::optional),
    json::key("mode", &Config::mode, json::optional), json::key("agent", &Config::agent, json::optional),
    json::key("provider", &Config::provider, json::optional), json::key("mcp", &Config::mcp, json::optional),
    json::key("enableAllProjectMcpServers", &Config::enable_all_project_mcp_servers, json::optional),
    json::key("enabledMcpjsonServers", &Config::enabled_mcp_json_servers, json::optional),
    json::key("disabledMcpjsonServers", &Config::disabled_mcp_json_servers, json::optional),
    json::key("formatter", &Config::formatter, json::optional),
    json::key("lsp", &Config::lsp, json::optional),
    json::key("instructions", &Config::instructions, json::optional),
    json::key("permission", &Config::permission, json::optional),
    json::key("permissions", &Config::permissions, json::optional),
    json::key("tools", &Config::tools, json::optional),
    json::key("enterprise", &Config::enterprise, json::optional),
    json::key("compaction", &Config::compaction, json::optional),
    json::key("cache", &Config::cache, json::optional),
    json::key("experimental", &Config::experimental, json::optional),
    json::key("env", &Config::env, json::optional),
    json::key("includeCoAuthoredBy", &Config::include_co_authored_by, json::optional),
    json::key("browser", &Config::browser, json::optional),
    json::key("worktree", &Config::worktree, json::optional))

}
