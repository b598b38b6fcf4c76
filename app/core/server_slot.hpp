#pragma once

// The engine that this process started, held where every stop path can reach it: the quit hook,
// the signal watcher and a crash on the UI thread.

#include <api/server.hpp>

namespace core {

// Keeps the started engine. False when quitting has begun: the engine was stopped at once and
// must not be announced. Call before posting `Msg::ServerReady`.
bool store_server(qvx_api::server::Server server);
// Stops the engine held, if any: SIGTERM to its process group, SIGKILL after 3 s. Safe from any
// thread and more than once; waits a few seconds at most for a start that is storing its engine.
void stop_server();
// Waits until the engine held ends by itself, then reaps it (and ends what it left running) and
// tells how it ended; none when it was stopped by quitting or none is held.
std::optional<std::string> await_server_end();
// The engine's process id while one is held (for tests and diagnostics).
std::optional<pid_t> server_pid();

}
