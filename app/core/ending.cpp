#include <app/core/ending.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace ending {

namespace {

    // The write end of the stop pipe; -1 while there is none.
    std::atomic<int> wake { -1 };
    std::function<void()> crash_stop;

    void on_signal(int sig)
    {
        int fd = wake.load();
        if (fd < 0)
            return;
        int saved = errno;
        unsigned char byte = static_cast<unsigned char>(sig & 0xff);
        (void)!::write(fd, &byte, 1);
        errno = saved;
    }

    // Reads one byte, retrying a read that a signal interrupted; ends on end of file or another error.
    void signals_thread(std::function<void()> stop, int fd)
    {
        pthread_setname_np(pthread_self(), "signals");
        for (;;) {
            unsigned char byte = 0;
            ssize_t n = ::read(fd, &byte, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n != 1)
                return;
            stop();
            std::_Exit(128 + byte);
        }
    }

}

bool on_signals(std::function<void()> stop)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    wake.store(fds[1]);
    struct sigaction sa { };
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(s, &sa, nullptr);
    try {
        std::thread(signals_thread, std::move(stop), fds[0]).detach();
    } catch (...) {
        // No watcher: the byte would wait for ever; give the signals their default effect back.
        wake.store(-1);
        for (int s : { SIGTERM, SIGINT, SIGHUP })
            ::signal(s, SIG_DFL);
        return false;
    }
    return true;
}

void on_crash(std::function<void()> stop)
{
    crash_stop = std::move(stop);
    std::set_terminate([] {
        static std::atomic<bool> once { false };
        if (!once.exchange(true) && crash_stop)
            crash_stop();
        std::abort();
    });
}

}
