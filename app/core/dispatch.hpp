#pragma once

// The message dispatcher's visitor: one handler per kind of the kind list. Each answers whether
// the common ending publishes. The kinds of the engine connection, sessions, transcripts, events,
// requests and automation are handled in handle_msg.cpp; the feature kinds in feature_msgs.cpp.

#include <app/core/root.hpp>

struct Dispatch {
    Root& r;
    ui::Window& w;
    RootCx& cx;

#define QVX_MSG_HANDLER(K) bool operator()(Msg::K&);
    QVX_MSG_KINDS(QVX_MSG_HANDLER)
#undef QVX_MSG_HANDLER
};

// The texts of features that are not built yet, for the errors that name them.
namespace missing {
inline constexpr char const* browser = "the built-in browser is not built yet";
inline constexpr char const* mcp = "MCP servers are not built yet";
inline constexpr char const* dictation = "dictation is not built yet";
inline constexpr char const* terminal = "the terminal is not built yet";
inline constexpr char const* update = "self-update is not built yet";
inline constexpr char const* remote = "remote control is not built yet";
}
