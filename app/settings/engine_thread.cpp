#include <app/settings/engine_start.hpp>
#include <app/settings/engine_thread.hpp>

#include <app/core/server_slot.hpp>

#include <exception>
#include <thread>

namespace engine {

void start_engine(MsgTx tx)
{
    auto started = start();
    if (!started) {
        tx.send(Msg::ServerFailed { std::move(started.error().error), std::move(started.error().engine) });
        return;
    }
    Msg::ServerReady ready { std::move(started->client), std::move(started->engine),
        std::move(started->store_folder) };
    // Kept before it is announced, so that a quit racing the announcement still stops it.
    if (!core::store_server(std::move(started->server)))
        return;
    tx.send(std::move(ready));
    // The thread stays to see the engine end by itself (a quit's stop tells nothing).
    if (auto ended = core::await_server_end())
        // Its process is gone, and with it every connection to it.
        tx.send(Msg::ServerFailed {
            base::Error(base::ErrorKind::lost, {}, "The engine stopped (" + *ended + ")"), {} });
}

void spawn_start(MsgTx tx)
{
    try {
        std::thread(start_engine, tx).detach();
    } catch (std::exception const& e) {
        model::Engine engine;
        tx.send(
            Msg::ServerFailed { base::Error(base::ErrorKind::io, "cannot start the engine thread", e.what()),
                std::move(engine) });
    }
}

}
