#include <app/settings/notify.hpp>

#include <app/core/threads.hpp>

#include <base/spawn.hpp>

#include <cstdio>
#include <cstring>
#include <utility>

#include <pthread.h>

namespace notify {

namespace {

    // Runs the program with its standard streams on the null device and waits for it.
    void run(std::vector<std::string> const& argv)
    {
        pthread_setname_np(pthread_self(), "notify");
        auto pid = base::spawn(argv, { .search_path = true, .reset_signals = true });
        if (!pid) {
            std::fprintf(stderr, "notify: cannot run notify-send: %s\n", std::strerror(pid.error()));
            return;
        }
        (void)base::wait_for(*pid);
    }

}

std::vector<std::string> command_of(Notification const& n)
{
    return { "notify-send", "-a", "velquin", "--", n.title, n.body };
}

void show(Notification const& n)
{
    // A thread that cannot start drops the notification: nothing else depends on it.
    (void)spawn_detached([argv = command_of(n)] { run(argv); });
}

}
