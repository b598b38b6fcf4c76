#pragma once

// The texts of features that are not built yet, for the errors that name them.
namespace missing {
inline constexpr char const* browser = "the built-in browser is not built yet";
inline constexpr char const* mcp = "MCP servers are not built yet";
inline constexpr char const* dictation = "dictation is not built yet";
inline constexpr char const* terminal = "the terminal is not built yet";
inline constexpr char const* remote = "remote control is not built yet";
inline constexpr char const* settings = "the settings panel is not built yet";
}
