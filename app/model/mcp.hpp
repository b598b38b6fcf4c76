#pragma once

// The MCP server rows and the MCP dialog's state as the view model holds them.

#include <api/mcp.hpp>

#include <base/json/value.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mcp {

struct McpServer {
    std::string name;
    std::string status; // "connected", "failed", ..., "unknown"
    std::optional<std::string> error;
    bool operator==(McpServer const&) const = default;
};

struct McpState {
    std::vector<McpServer> servers;
    bool operator==(McpState const&) const = default;
};

struct McpDialog {
    bool loaded = false; // an answer, good or bad, has arrived
    std::optional<std::string> error;
    bool operator==(McpDialog const&) const = default;
};

// In byte order of the names; the error text only of the failed kinds.
std::vector<McpServer> servers_of(qvx_api::McpStatusMap const&);

void json_write(McpState const&, base::json::Value&);

}
