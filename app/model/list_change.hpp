#pragma once

// How an id list changed, for splicing a virtual list: the rooms that keep one read this alone.

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace model {

struct Unchanged {
    bool operator==(Unchanged const&) const = default;
};
struct Rebuild {
    bool operator==(Rebuild const&) const = default;
};
struct Splice {
    std::size_t start = 0;
    std::size_t end = 0; // old elements [start, end) are replaced
    std::size_t count = 0; // by this many new ones
    bool operator==(Splice const&) const = default;
};
using ListChange = std::variant<Unchanged, Rebuild, Splice>;
ListChange list_change(std::vector<std::string> const& old, std::vector<std::string> const& fresh);

}
