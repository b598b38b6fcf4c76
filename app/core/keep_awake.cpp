/*
 * Keeps one inhibitor program running as a child process and moves on to the next candidate when
 * one does not start or ends. A hold fills the list of untried programs and start_next consumes
 * it; after that only poll notices that the child has ended, so it has to be called repeatedly.
 * The child's group id is mirrored in a process-wide atomic, which lets code without the object
 * kill the group.
 */
#include <app/core/keep_awake.hpp>

#include <base/spawn.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <utility>

namespace power {

namespace {

    // Zeroed before the child is reaped, because after that the system may give the same id to an
    // unrelated group.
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
    // Set before anything is started, so a hold in which every candidate fails is not tried again
    // until a release.
    m_started = true;
    // Reversed, so that taking from the back in start_next yields the candidates in their given
    // order.
    m_rest.assign(programs.rbegin(), programs.rend());
    m_why.clear();
    start_next();
}

void KeepAwake::start_next()
{
    while (!m_rest.empty()) {
        auto argv = std::move(m_rest.back());
        m_rest.pop_back();
        if (auto pid = spawn_leader(argv)) {
            m_child = *pid;
            held_group.store(*pid);
            // Only the name goes in here; poll appends how it ended, which builds up texts like
            // "sh: exit status 1; other: did not start".
            m_why += (m_why.empty() ? "" : "; ") + argv.front();
            return;
        }
        m_why += (m_why.empty() ? "" : "; ") + argv.front() + ": did not start";
    }
    std::fprintf(stderr, "keep-awake: no inhibitor holds (%s); the computer may sleep while a turn runs\n",
        m_why.c_str());
}

bool KeepAwake::poll()
{
    if (!m_child)
        return false;
    // Seen ended but not reaped: while it is a zombie its group's id is nobody else's, so what it
    // may have left in the group is ended before it is reaped.
    siginfo_t info {};
    // With WNOHANG the call also succeeds when nothing has ended yet; si_pid is then 0.
    if (::waitid(P_PID, static_cast<id_t>(*m_child), &info, WEXITED | WNOHANG | WNOWAIT) != 0
        || info.si_pid == 0)
        return false;
    held_group.store(0);
    ::kill(-*m_child, SIGKILL);
    int status = base::wait_for(*m_child);
    m_child.reset();
    m_why += WIFEXITED(status) ? ": exit status " + std::to_string(WEXITSTATUS(status))
                               : ": signal " + std::to_string(WTERMSIG(status));
    start_next();
    return true;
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
    // The wait gets its own copy of the pid, since the object may be destroyed before it finishes.
    std::thread([pid] { (void)base::wait_for(pid); }).detach();
}

KeepAwake::KeepAwake(KeepAwake&& o) noexcept
    : m_started(std::exchange(o.m_started, false))
    , m_child(std::exchange(o.m_child, std::nullopt))
    , m_rest(std::exchange(o.m_rest, {}))
    , m_why(std::exchange(o.m_why, {}))
{
}

KeepAwake& KeepAwake::operator=(KeepAwake&& o) noexcept
{
    if (this != &o) {
        release();
        m_started = std::exchange(o.m_started, false);
        m_child = std::exchange(o.m_child, std::nullopt);
        m_rest = std::exchange(o.m_rest, {});
        m_why = std::exchange(o.m_why, {});
    }
    return *this;
}

pid_t held_inhibitor_group()
{
    return held_group.load();
}

void kill_held_inhibitor()
{
    // Taking the id and clearing it in one step means a second call finds 0 and sends no signal.
    pid_t g = held_group.exchange(0);
    if (g > 0)
        ::kill(-g, SIGKILL);
}

}
