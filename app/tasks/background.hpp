#pragma once

// Stopping a background shell by signal.

#include <cstdint>
#include <optional>
#include <string>

namespace tasks {

// The largest process id the system hands out (/proc/sys/kernel/pid_max).
std::uint32_t pid_max();

// SIGTERM to the shell; the error text when it cannot be sent. Only ids from 2 to `pid_max` are
// signalled: the engine's number is its own word, and 0, 1 or a number that wraps to a negative
// pid would reach a process group, init or every process the user owns.
std::optional<std::string> stop_shell(std::uint32_t pid);

}
