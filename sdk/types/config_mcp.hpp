#pragma once

// The configuration's MCP servers: a local server the engine starts, a remote one
// reached at a URL, or a bare toggle. An entry's "type" picks the local or remote
// form; it is no field of either record, and the entry's writer puts it first.

#include <sdk/types/mcp.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velquin::types {

struct McpOAuthConfig {
    std::optional<std::string> client_id;
    // A credential: carried to and from the engine, never shown or logged here.
    std::optional<std::string> client_secret;
    std::optional<std::string> scope;
};
BASE_JSON_DECLARE(McpOAuthConfig);

struct McpRemoteConfigOauth : std::variant<McpOAuthConfig, bool> {
    using variant::variant;
};
BASE_JSON_DECLARE(McpRemoteConfigOauth);

struct McpRemoteConfig {
    std::string url;
    std::optional<bool> enabled;
    // Header values may hold credentials; they are carried unchanged.
    std::optional<base::json::OrderedMap<std::string>> headers;
    std::optional<McpRemoteConfigOauth> oauth;
    std::optional<std::int64_t> timeout;
};
BASE_JSON_DECLARE(McpRemoteConfig);

struct McpLocalConfig {
    std::vector<std::string> command;
    std::optional<base::json::OrderedMap<std::string>> environment;
    std::optional<bool> enabled;
    std::optional<std::int64_t> timeout;
};
BASE_JSON_DECLARE(McpLocalConfig);

struct McpEntry : std::variant<McpLocalConfig, McpRemoteConfig, McpToggle> {
    using variant::variant;
};
BASE_JSON_DECLARE(McpEntry);

}
