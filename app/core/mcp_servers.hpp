#pragma once

// The MCP servers as the engine reports them: the rows the MCP room keeps and the rail and the
// settings panel show.

#include <api/mcp.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp {

struct McpServer {
    std::string name;
    std::string status; // "connected", "failed", ..., "unknown"
    std::optional<std::string> error;
    // The word a status text is shown as; an unlisted one is "Unknown".
    static std::string_view label(std::string_view status);
    bool operator==(McpServer const&) const = default;
};

// In byte order of the names; the error text only of the failed kinds.
std::vector<McpServer> servers_of(qvx_api::McpStatusMap const&);

}
