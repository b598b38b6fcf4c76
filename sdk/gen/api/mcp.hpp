#pragma once

// The engine's MCP servers.

#include <sdk/gen/api/frame.hpp>

namespace velquin::api {

class McpApi : public Group {
public:
    using Group::Group;

    Async<bool> connect(std::string_view name) const;
    Async<bool> disconnect(std::string_view name) const;
};

}
