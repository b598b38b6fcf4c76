/*
 * Connects, disconnects and reports on MCP servers; a server's name fills the path hole as one
 * encoded segment, and no operation here sends a body.
 */
#include <sdk/gen/api/mcp.hpp>

namespace velquin::api {

using frame::Route;

Async<bool> McpApi::connect(std::string_view name) const
{
    return frame::call<bool>(m_client, Route { Method::post, "/mcp/{}/connect" }, { name });
}

Async<bool> McpApi::disconnect(std::string_view name) const
{
    return frame::call<bool>(m_client, Route { Method::post, "/mcp/{}/disconnect" }, { name });
}

Async<Map<types::McpStatus>> McpApi::status() const
{
    return frame::call<Map<types::McpStatus>>(m_client, Route { Method::get, "/mcp" });
}

}
