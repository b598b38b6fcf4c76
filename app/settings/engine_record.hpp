#pragma once

// Where a window notes the engine it started, so that the next window can end one it left: a
// window killed outright cannot stop its engine, and an engine that does not watch its parent
// (or what it ran) would go on beside the next one. Each engine gets a mark in its environment,
// which what it starts inherits; the record names the window, the engine and the mark, with the
// start times and the boot they belong to, so that a process id used again is never taken for
// them.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace engine {

// The variable that carries the mark.
inline constexpr char const* mark_variable = "QVX_ENGINE_MARK";

// A new mark: random hexadecimal digits; none when the system gives no random bytes.
std::optional<std::string> new_mark();
// Notes the engine (its id) and its mark for this window, in `folder`'s "engines" folder.
void note_engine(std::filesystem::path const& folder, pid_t engine, std::string const& mark);
// Ends (SIGKILL) every process that carries the mark of a record whose window is gone, and
// drops those records; how many processes it ended. Each is told on standard error.
int end_left_engines(std::filesystem::path const& folder);

// A process's start, in clock ticks after boot (/proc/<pid>/stat); none once it is gone.
std::optional<unsigned long long> started_at(pid_t pid);

}
