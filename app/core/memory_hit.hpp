#pragma once

// A memory the engine's memory search found: what the search's worker posts through
// `Msg::MemoryHits` and the memory room lists.

#include <optional>
#include <string>

namespace memory_view {

struct Hit {
    std::string text; // trimmed, never blank
    std::optional<std::string> occurred_at;
    bool operator==(Hit const&) const = default;
};

}
