#pragma once

// A past session the history search found: what the search's worker posts through
// `Msg::HistoryResults` and the history room lists.

#include <string>

namespace history {

struct HistoryHit {
    std::string session_id;
    std::string title; // as stored, possibly empty
    std::string snippet;
    std::string directory;
    double updated = 0; // ms since 1970
    bool operator==(HistoryHit const&) const = default;
};

}
