#pragma once

// The memory room's records: the panel's query, hits, selection and forget flow, and the reader
// of the hits of a memory search.

#include <app/core/memory_hit.hpp>

#include <base/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace memory_view {

enum class SelectedKind : std::uint8_t { hit, rule };

struct Selected {
    SelectedKind kind = SelectedKind::hit;
    std::uint64_t index = 0;
    bool operator==(Selected const&) const = default;
};

struct Forget {
    std::string text; // also the query sent, and the key answers are matched by
    std::optional<std::vector<std::string>> preview; // none until the dry run answered
    bool busy = false;
    bool operator==(Forget const&) const = default;
};

struct MemoryDialog {
    bool open = false;
    std::string query;
    bool searched = false;
    bool loading = false;
    std::vector<Hit> hits;
    std::optional<std::string> error;
    std::optional<Selected> selected;
    std::optional<Forget> forget;
    // Not in the snapshot: searches started (an answer carries its own number), and whether
    // the search field takes the focus at the next frame.
    std::uint64_t generation = 0;
    bool focus_search = false;
    bool operator==(MemoryDialog const&) const = default;
};

void json_write(MemoryDialog const&, base::json::Value&);

// One hit per element of the engine's reply whose "text" is a string not blank after
// trimming; anything else in the reply gives no hit.
std::vector<Hit> hits_from_json(base::json::Value const& reply);

}
