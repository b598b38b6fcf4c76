#include <app/core/keep_awake.hpp>

#include <base/spawn.hpp>

#include <atomic>
#include <csignal>
#include <thread>
#include <utility>

namespace power {

namespace {

    std::atomic<pid_t> held_group { 0 };

    // Starts the program as the leader of a new process group, its standard streams on /dev/null.
    std::optional<pid_t> spawn_leader(std::vector<std::string> const& argv)
    {
        auto pid = base::spawn(argv, { .search_path = true, .own_group = true, .reset_signals = true });
        if (!pid)
            return std::nullopt;
        return *pid;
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
    std::thread([pid] { (void)base::wait_for(pid); }).detach();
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
