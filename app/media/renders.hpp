#pragma once

// The file pane's loads and the programs a PDF's load runs (pdfinfo, pdftoppm): each load is named
// when it starts and let go when it has answered; its programs run one at a time, each in a process
// group of its own, within the load's time, and are ended with their group when the load is ended
// (the pane shows another file or none, the window quits or is stopped by a signal).

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace media {

// Names a load of the file known by `key` (UI thread); 0 is no load.
std::uint64_t begin_load(std::string key);
// Lets the load go: its answer is on its way.
void finish_load(std::uint64_t load);
// Whether a load of the key runs and has not been ended: opening the file again waits for it.
bool loading(std::string const& key);
// Ends every load but that of `keep`: its program's group is killed, and the load answers an error of
// kind cancelled. Safe from the signals' thread.
void end_loads(std::optional<std::string> const& keep = std::nullopt);

// How a program run for a load ended.
struct Ran {
    enum class End : std::uint8_t { finished, late, ended };
    End end = End::finished;
    int status = 0; // the wait status, when finished
    std::string out; // its output, when asked for (the first MiB)
    std::string err; // its error output (the first 64 KiB)
};

// Runs the program with `argv` (argv[0] its name), the file open as `fd` seen as its descriptor 3,
// its standard input on the null device, in a process group of its own entered for `load`; waits
// for it until `deadline`, after which its group is killed. The error number when it cannot start.
std::expected<Ran, int> run_for_load(std::uint64_t load, std::vector<std::string> const& argv, int fd,
    std::chrono::steady_clock::time_point deadline, bool want_out);

}
