#pragma once

// The MCP room's records: the servers' rows (app/core/mcp_servers.hpp), the dialog's load, error and
// switch in flight, and the rules of the servers the user keeps off.

#include <app/core/mcp_servers.hpp>

#include <base/json/value.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mcp {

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
    bool operator==(McpDialog const&) const = default;
};

// Records the user's switch in the list of servers kept off: a switch-off adds the name once, a
// switch-on removes every copy of it. True when the list changed.
bool record_switch(std::vector<std::string>& off, std::string const& name, bool on);
// The first server, in row order, that is kept off but still not "disabled" and not in `skip`.
std::optional<std::string> next_to_switch_off(
    std::vector<McpServer> const&, std::vector<std::string> const& off, std::set<std::string> const& skip);

void json_write(McpState const&, base::json::Value&);

}
