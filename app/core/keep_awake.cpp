#include <app/core/keep_awake.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace power {

namespace {

    std::atomic<pid_t> held_group { 0 };

    // Starts the program as the leader of a new process group, its standard streams on /dev/null.
    std::optional<pid_t> spawn_leader(std::vector<std::string> const& argv)
    {
        if (argv.empty())
            return std::nullopt;
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        for (int fd = 0; fd < 3; ++fd)
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        posix_spawnattr_setflags(
            &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attr, 0);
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
        if (rc != 0)
            return std::nullopt;
        return pid;
    }

}

std::vector<std::vector<std::string>> candidates()
{
    return {
        { "systemd-inhibit", "--what=idle:sleep", "--who=velquin", "--why=A turn is running", "--mode=block",
            "sleep", "infinity" },
        { "gnome-session-inhibit", "--inhibit", "idle:suspend", "--reason", "A turn is running", "sleep",
            "infinity" },
    };
}

void KeepAwake::hold(std::vector<std::vector<std::string>> const& programs)
{
    if (m_started)
        return;
    m_started = true;
    for (auto const& argv : programs) {
        if (auto pid = spawn_leader(argv)) {
            m_child = *pid;
            held_group.store(*pid);
            return;
        }
    }
}

void KeepAwake::release()
{
    m_started = false;
    auto child = std::exchange(m_child, std::nullopt);
    if (!child)
        return;
    held_group.store(0);
    ::kill(-*child, SIGKILL);
    ::kill(*child, SIGKILL);
    pid_t pid = *child;
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    }).detach();
}

KeepAwake::KeepAwake(KeepAwake&& o) noexcept
    : m_started(std::exchange(o.m_started, false))
    , m_child(std::exchange(o.m_child, std::nullopt))
{
}

KeepAwake& KeepAwake::operator=(KeepAwake&& o) noexcept
{
    if (this != &o) {
        release();
        m_started = std::exchange(o.m_started, false);
        m_child = std::exchange(o.m_child, std::nullopt);
    }
    return *this;
}

pid_t held_inhibitor_group()
{
    return held_group.load();
}

void kill_held_inhibitor()
{
    pid_t g = held_group.exchange(0);
    if (g > 0)
        ::kill(-g, SIGKILL);
}

}
