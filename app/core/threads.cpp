/*
 * Runs a callable on a detached thread and turns a failure to start one into a plain false.
 */
#include <app/core/threads.hpp>

#include <system_error>
#include <thread>

bool spawn_detached(std::function<void()> fn)
{
    try {
        std::thread(std::move(fn)).detach();
        return true;
    } catch (std::system_error const&) {
        return false;
    }
}
