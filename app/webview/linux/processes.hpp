#pragma once

// The page engine's processes this window started (WebKit's page, network and other helpers):
// found below it in /proc, ended with the window however it ends, and recorded so that the next
// start ends what a window killed outright left behind.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace webview::linux_ {

// One process as /proc names it: its id, its start time (clock ticks after boot) and its name.
// The three together are what a record holds, so that an id taken again is never mistaken.
struct EngineProcess {
    pid_t pid = 0;
    std::uint64_t start = 0;
    std::string name;
    bool operator==(EngineProcess const&) const = default;
};

// The engine's processes below this one (WebKit may start them through a sandbox's launcher).
std::vector<EngineProcess> engine_processes();
bool is_page(EngineProcess const&);

// Where the records are kept: $XDG_RUNTIME_DIR/velquin-pages, else /tmp/velquin-pages-<uid>;
// the folder is the user's alone.
std::filesystem::path records_folder();
// Writes this window's record (itself, then the processes) in place of the last one.
void record_engine_processes(std::vector<EngineProcess> const&);
// `end_engine_processes` (web.hpp) ends them all at once: on quit, on a termination signal, on a
// crash the window catches. `end_left_processes` (web.hpp), at start: for each record of a window
// that is no longer running, ends its processes that are still the ones it named (same id, start
// time and name, and the user's own), then drops the record.

}
