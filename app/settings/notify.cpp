#include <app/settings/notify.hpp>

#include <app/core/threads.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace notify {

namespace {

    // Runs the program with its standard streams on the null device and waits for it.
    void run(std::vector<std::string> const& argv)
    {
        pthread_setname_np(pthread_self(), "notify");
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        for (int fd = 0; fd < 3; ++fd)
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int s : { SIGTERM, SIGINT, SIGHUP, SIGPIPE })
            sigaddset(&defaults, s);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        std::vector<char*> args;
        for (auto const& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            std::fprintf(stderr, "notify: cannot run notify-send: %s\n", std::strerror(rc));
            return;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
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
