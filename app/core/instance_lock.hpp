#pragma once

// One running window per configuration folder: two would each save their whole snapshot of the
// settings over the other's. The first start holds an exclusive lock on a file in the folder for
// as long as it runs; the lock goes with the process however it ends, so a file left by a killed
// run never stops a start.

#include <filesystem>
#include <string>

namespace instance {

enum class Lock {
    held, // this process holds the folder now
    taken, // another process holds it
    unavailable, // no lock could be set up (the folder or file cannot be made)
};

struct Taken {
    Lock lock = Lock::unavailable;
    std::string why; // for `unavailable`: the lock file and the system's words
};

// Takes the folder's lock for the rest of the process (the descriptor stays open, not inherited).
Taken take(std::filesystem::path const& folder);

}
