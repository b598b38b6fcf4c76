#pragma once

// The built-in browser's tool server as an MCP entry of the engine's configuration text. Nothing
// hands the engine start such a server yet, so the start passes its configuration on unchanged.

#include <string>
#include <string_view>

namespace browser_mcp {

// The configuration with "mcp"."builtin_browser" set to a remote server at `url` that takes
// `token` as its bearer token; text that is no JSON object starts from an empty object.
std::string with_server(std::string_view config, std::string_view url, std::string_view token);

}
