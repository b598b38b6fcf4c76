#pragma once

// The engine start thread: starts the engine, keeps it where every stop path finds it, then
// tells the UI thread with one message. Each start is numbered (engine_life.hpp), and its
// messages carry the number.

#include <app/core/msg.hpp>

#include <chrono>
#include <cstdint>

namespace engine {

// The thread's body: Msg::ServerReady after the server is kept, or Msg::ServerFailed. A
// start that ends after quitting began stops its engine at once and tells nothing. A started
// engine is then watched: its end by itself is told as Msg::ServerFailed once it is reaped.
// It first waits `delay`, the pause before a start that follows engines that ended soon.
void start_engine(MsgTx tx, std::uint64_t serial = 1, std::chrono::milliseconds delay = {});

// Runs start_engine on a detached thread; a thread that cannot start is told as
// Msg::ServerFailed.
void spawn_start(MsgTx tx, std::uint64_t serial = 1, std::chrono::milliseconds delay = {});

}
