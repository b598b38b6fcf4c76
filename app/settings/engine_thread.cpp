#include <app/settings/engine_record.hpp>
#include <app/settings/engine_start.hpp>
#include <app/settings/engine_thread.hpp>
#include <app/settings/file.hpp>

#include <app/core/server_slot.hpp>

#include <exception>
#include <thread>

namespace engine {

void start_engine(MsgTx tx, std::uint64_t serial, std::chrono::milliseconds delay)
{
    if (delay > std::chrono::milliseconds::zero())
        std::this_thread::sleep_for(delay);
    auto folder = settings::app_dir();
    // An engine an earlier window left (killed before it could stop it) goes before another starts.
    if (serial == 1 && folder)
        (void)end_left_engines(*folder);
    auto started = start();
    if (!started) {
        tx.send(Msg::ServerFailed {
            std::move(started.error().error), std::move(started.error().engine), serial });
        return;
    }
    Msg::ServerReady ready { std::move(started->client), std::move(started->engine),
        std::move(started->store_folder), serial };
    // Kept before it is announced, so that a quit racing the announcement still stops it.
    auto pid = started->server.server.server.pid();
    if (!core::store_server(std::move(started->server)))
        return;
    if (folder && pid && started->mark)
        note_engine(*folder, *pid, *started->mark);
    tx.send(std::move(ready));
    // The thread stays to see the engine end by itself (a quit's stop tells nothing).
    if (auto ended = core::await_server_end())
        // Its process is gone, and with it every connection to it.
        tx.send(Msg::ServerFailed {
            base::Error(base::ErrorKind::lost, {}, "The engine stopped (" + *ended + ")"), {}, serial });
}

void spawn_start(MsgTx tx, std::uint64_t serial, std::chrono::milliseconds delay)
{
    try {
        std::thread(start_engine, tx, serial, delay).detach();
    } catch (std::exception const& e) {
        model::Engine engine;
        tx.send(
            Msg::ServerFailed { base::Error(base::ErrorKind::io, "cannot start the engine thread", e.what()),
                std::move(engine), serial });
    }
}

}
