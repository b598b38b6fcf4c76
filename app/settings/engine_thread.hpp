#pragma once

// The engine start thread: starts the engine once, keeps it where every stop path finds
// it, then tells the UI thread with one message.

#include <app/core/msg.hpp>

namespace engine {

// The thread's body: Msg::ServerReady after the server is kept, or Msg::ServerFailed. A
// start that ends after quitting began stops its engine at once and tells nothing. A started
// engine is then watched: its end by itself is told as Msg::ServerFailed once it is reaped.
void start_engine(MsgTx tx);

// Runs start_engine on a detached thread; a thread that cannot start is told as
// Msg::ServerFailed.
void spawn_start(MsgTx tx);

}
