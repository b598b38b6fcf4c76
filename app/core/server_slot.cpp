/*
 * Holds one engine in a slot behind a timed lock. Whoever moves the engine out under that lock
 * then stops it with the lock released, so a slow stop does not block other callers. Once set,
 * `quitting` stays set and later engines are refused.
 */
#include <app/core/server_slot.hpp>

#include <chrono>
#include <mutex>
#include <optional>

using namespace std::chrono_literals;

namespace core {

namespace {

    std::timed_mutex slot_lock;
    std::optional<qvx_api::server::Server> slot;
    bool quitting = false;

}

bool store_server(qvx_api::server::Server server)
{
    {
        std::lock_guard lock(slot_lock);
        // Read under the lock that `stop_server` sets it under, so no engine can slip into the
        // slot after the quit has emptied it.
        if (!quitting) {
            slot.emplace(std::move(server));
            return true;
        }
    }
    server.server.server.stop_now(3s);
    return false;
}

void stop_server()
{
    std::optional<qvx_api::server::Server> taken;
    {
        std::unique_lock lock(slot_lock, std::defer_lock);
        if (!lock.try_lock_for(3s))
            return;
        quitting = true;
        taken = std::exchange(slot, std::nullopt);
    }
    if (taken)
        taken->server.server.stop_now(3s);
}

std::optional<std::string> await_server_end()
{
    auto pid = server_pid();
    if (!pid)
        return std::nullopt;
    // Unreaped until the slot lets go of it, so the id stays this engine's while it is waited on.
    auto status = velquin::server::wait_ended(*pid);
    std::optional<qvx_api::server::Server> taken;
    {
        std::lock_guard lock(slot_lock);
        // The wait ran unlocked, so the slot may have been emptied or refilled meanwhile; a
        // different pid means a newer engine, which is left alone.
        if (quitting || !slot || slot->server.server.pid() != pid)
            return std::nullopt;
        taken = std::exchange(slot, std::nullopt);
    }
    taken->server.server.stop_now(std::chrono::nanoseconds::zero());
    return status ? velquin::server::describe_wait_status(*status) : std::string("unknown");
}

std::optional<pid_t> server_pid()
{
    std::lock_guard lock(slot_lock);
    if (!slot)
        return std::nullopt;
    return slot->server.server.pid();
}

}
