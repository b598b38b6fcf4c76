#pragma once

// Keeping the computer awake while a turn runs: an outside inhibitor program held as a child. It
// leads a process group of its own, so that releasing it stops whatever it started too.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace power {

// The inhibitor programs, tried in order.
std::vector<std::vector<std::string>> candidates();

class KeepAwake {
public:
    KeepAwake() = default;
    KeepAwake(KeepAwake const&) = delete;
    KeepAwake& operator=(KeepAwake const&) = delete;
    KeepAwake(KeepAwake&&) noexcept;
    KeepAwake& operator=(KeepAwake&&) noexcept;
    ~KeepAwake() { release(); }

    // Asked for since the last release, whether or not a program could be started.
    bool started() const { return m_started; }
    std::optional<pid_t> child() const { return m_child; }
    // An inhibitor runs, as far as the last look saw.
    bool holding() const { return m_child.has_value(); }
    // Starts the first candidate that starts; none starting is not an error.
    void hold(std::vector<std::vector<std::string>> const& programs = candidates());
    // Looks whether the inhibitor has ended (one that cannot reach the system's bus ends at once):
    // it is reaped and the next candidate started; when none is left to hold, that is told once
    // on standard error. True when what holds changed.
    bool poll();
    // Kills the inhibitor's process group and reaps it on a thread of its own.
    void release();

private:
    void start_next();

    bool m_started = false;
    std::optional<pid_t> m_child;
    // The candidates not tried yet, and why those tried do not hold.
    std::vector<std::vector<std::string>> m_rest;
    std::string m_why;
};

// The inhibitor's process group, for the signal and crash paths, where no `KeepAwake` can be
// reached: 0 while none is held. Written only on the UI thread; read by the stop action.
pid_t held_inhibitor_group();
// Kills that group at once without waiting; safe on any thread.
void kill_held_inhibitor();

}
