#pragma once

// A shell on a pseudo-terminal: the child started in a session of its own with the terminal as its
// controlling terminal, the reader thread that posts what it prints, and the writer thread that
// hands it what the user types, so that the UI thread never waits on the terminal.

#include <app/core/msg.hpp>

#include <base/budget.hpp>
#include <base/error.hpp>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

using Chunk = std::vector<std::uint8_t>;

// Where the reader thread posts: the key the terminal is kept under and the window's channel.
struct Notifier {
    std::string key;
    MsgTx tx;
};

// Tells a terminal's messages from those of an earlier shell under the same key; the first is 1.
extern std::atomic<std::uint64_t> NEXT_ID;

// How many bytes of a shell's output may wait to be applied: the reader reads no more until the
// window has applied some, and the kernel's terminal buffer then holds the writing program, as in
// any terminal; a fast writer costs the window a bounded slice of memory and work.
inline constexpr std::size_t output_in_flight = std::size_t(1) << 20;

// What to run: the program and its arguments, in a folder, with the environment's additions.
struct Launch {
    std::vector<std::string> argv;
    std::string folder;
    std::vector<std::string> env; // "NAME=value", in place of the same names of this process's
};

class Pty {
public:
    // Starts the child on a new terminal of that size and the two threads; the system's error
    // when any step fails (every descriptor opened so far is closed then).
    static base::Expected<std::unique_ptr<Pty>> spawn(
        Launch const&, std::uint16_t rows, std::uint16_t cols, Notifier);

    // Hangs up the shell's process group, closes the terminal and ends the writer once it drained.
    ~Pty();
    Pty(Pty const&) = delete;
    Pty& operator=(Pty const&) = delete;

    // Queued for the writer; never blocks; dropped once the writer has ended.
    void write(std::string_view bytes);
    // The terminal's size as the child sees it (TIOCSWINSZ).
    void set_size(std::uint16_t rows, std::uint16_t cols);

    std::uint64_t id() const { return m_id; }
    pid_t pid() const { return m_pid; }

private:
    Pty(base::Sender<Chunk> queue, base::Budget output, std::uint64_t id, int master, pid_t pid);

    base::Sender<Chunk> m_queue;
    base::Budget m_output;
    std::uint64_t m_id;
    int m_master;
    pid_t m_pid;
};

}
