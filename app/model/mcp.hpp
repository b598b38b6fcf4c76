#pragma once

// The MCP server rows and the MCP dialog's state as the view model holds them.

#include <api/mcp.hpp>

#include <base/json/value.hpp>

#include <optional>
#include <set>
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

struct McpState {
    std::vector<McpServer> servers;
    bool operator==(McpState const&) const = default;
};

struct McpDialog {
    bool loaded = false; // an answer, good or bad, has arrived
    std::optional<std::string> error;
    // The server whose switch was started last and has not answered yet.
    std::optional<std::string> in_flight;
    // The listed servers switched off on their own since the last catalogue load.
    std::set<std::string> switched_off;
    // A catalogue load asks for the statuses too; the next publish loads them.
    bool reload = false;
    bool operator==(McpDialog const&) const = default;
};

// In byte order of the names; the error text only of the failed kinds.
std::vector<McpServer> servers_of(qvx_api::McpStatusMap const&);

// Records the user's switch in the list of servers kept off: a switch-off adds the name once, a
// switch-on removes every copy of it. True when the list changed.
bool record_switch(std::vector<std::string>& off, std::string const& name, bool on);
// The first server, in row order, that is kept off but still not "disabled" and not in `skip`.
std::optional<std::string> next_to_switch_off(
    std::vector<McpServer> const&, std::vector<std::string> const& off, std::set<std::string> const& skip);

void json_write(McpState const&, base::json::Value&);

}
