#pragma once

// Which X11 window is this process's main window: the tree walked from the root for windows whose
// "_NET_WM_PID" is ours. No X11 type reaches this header.

#include <cstdint>
#include <optional>

namespace webview::linux_ {

struct Candidate {
    std::uint64_t window = 0;
    bool viewable = false;
    std::uint64_t area = 0; // width × height
};

// A viewable window beats one that is not; between two alike the larger; on a tie the first found.
bool better(Candidate const& found, Candidate const& best);
// The main window on the default display, or none.
std::optional<std::uint64_t> find_parent(long pid);

}
