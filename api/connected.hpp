#pragma once

// Internal to the client: how many of a client's event streams are connected now, and the
// waits for one to be.

#include <api/client.hpp>

#include <condition_variable>
#include <mutex>

namespace qvx_api {

struct Client::Connected {
    std::mutex mutex;
    std::condition_variable changed;
    int streams = 0;
    // An event stream is read, or about to be: without one there is nothing to wait for.
    bool expected = false;

    void set(bool& mine, bool now)
    {
        {
            std::lock_guard lock(mutex);
            if (mine == now)
                return;
            mine = now;
            streams += now ? 1 : -1;
        }
        changed.notify_all();
    }
};

}
