#pragma once

// Starting a child program from an argument vector, never through a shell: standard input on the
// null device, the output streams where asked, and the child's id or the system's error number.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace base {

// Where a child's standard output or error goes: the null device, this process's own stream, or
// a descriptor of ours, copied onto it.
struct Output {
    enum class Kind : std::uint8_t { null, inherited, descriptor };
    Kind kind = Kind::null;
    int fd = -1;

    static Output null() { return {}; }
    static Output inherited() { return { Kind::inherited, -1 }; }
    static Output descriptor(int fd) { return { Kind::descriptor, fd }; }
};

struct SpawnOptions {
    Output out {};
    Output err {};
    // The program is looked up on PATH as the C library does; else it is a path.
    bool search_path = false;
    // The child leads a new process group, so that one signal reaches all it starts.
    bool own_group = false;
    // The child starts a new session, without a controlling terminal.
    bool own_session = false;
    // The child is killed (SIGKILL) when the thread that started it ends, as it does when this
    // process is killed: a helper that must not outlive us. The kernel's parent-death signal,
    // which posix_spawn cannot set, so such a child is started by fork and exec.
    bool die_with_parent = false;
    // The signal it gets then: SIGKILL, or one it may handle to end what it started itself.
    int death_signal = SIGKILL;
    // No descriptor of ours but the three standard ones reaches the program, close-on-exec or not.
    bool close_others = false;
    // Nothing blocked, and the signals that end a program handled as by default, whatever this
    // thread blocks or ignores.
    bool reset_signals = false;
    // The folder the child starts in; none: ours.
    std::optional<std::string> folder {};
    // The child's environment ("NAME=value" each); none: ours.
    std::optional<std::vector<std::string>> environment {};
    // What `run_captured` keeps of each stream: of a longer one a byte more, by which its size
    // tells it was longer, and the rest is read and dropped, so a child that prints without end
    // costs no memory.
    std::size_t keep = SIZE_MAX - 1;
    // Told the child's id once it runs (by `run_captured`, before it waits), so that another
    // thread can signal it.
    std::function<void(pid_t)> started {};
};

// Starts `program` with `argv` (argv[0] its name). The child's id, or the error number.
std::expected<pid_t, int> spawn(
    std::string const& program, std::vector<std::string> const& argv, SpawnOptions const& = {});
// The same with argv[0] as the program; an empty argv is EINVAL.
std::expected<pid_t, int> spawn(std::vector<std::string> const& argv, SpawnOptions const& = {});

// Waits for the child to end, through interruptions; its wait status.
int wait_for(pid_t);

struct Finished {
    int status = 0; // the wait status
    std::string out;
    std::string err;
};

// Runs the program to its end with its standard output and error read into strings, both at
// once so that neither pipe fills while the other is waited on; `out` and `err` of the options
// are replaced by the pipes. The error number of a pipe or a spawn that failed.
std::expected<Finished, int> run_captured(
    std::string const& program, std::vector<std::string> const& argv, SpawnOptions options = {});

}
