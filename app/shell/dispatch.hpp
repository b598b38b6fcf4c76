#pragma once

// The message dispatcher's visitor: one handler per kind of the kind list. Each answers whether
// the common ending publishes. The kinds of the engine connection, sessions, transcripts, events,
// requests and automation are handled in handle_msg.cpp; the feature kinds in feature_msgs.cpp.

#include <app/shell/root.hpp>

struct Dispatch {
    Root& r;
    ui::Window& w;
    RootCx& cx;
    // The message before this one, in the same run, was a streamed part (see `Msg::Event`).
    bool after_part = false;

    // The engine is started again: its status reads as at the window's start (engine_wait.cpp).
    void engine_restarting();

#define QVX_MSG_HANDLER(K) bool operator()(Msg::K&);
    QVX_MSG_KINDS(QVX_MSG_HANDLER)
#undef QVX_MSG_HANDLER
};
