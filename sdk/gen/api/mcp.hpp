#pragma once

// The engine's MCP servers.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/mcp.hpp>

namespace velquin::api {

class McpApi : public Group {
public:
    using Group::Group;

    // Server name to status, in the order of the reply.
    Async<Map<types::McpStatus>> status() const;

    Async<bool> connect(std::string_view name) const;
    Async<bool> disconnect(std::string_view name) const;
};

}
