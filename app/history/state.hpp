#pragma once

// The history room's records: the popup's query, hits and selection, and the local search of the
// sessions and texts in memory; the server search job and the popup's field are history.hpp's.

#include <app/core/history_hit.hpp>
#include <app/model/session_list.hpp>

#include <base/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace model {
struct SessionRow;
}

namespace history {

struct HistoryState {
    static constexpr std::size_t most_hits = 50;
    std::string query;
    std::vector<HistoryHit> results;
    std::int64_t selected = 0;
    std::uint64_t generation = 0;
    bool open = false;
    bool loading = false;
};

// The texts in memory: session id -> the texts of its loaded text parts, in order.
using Texts = std::unordered_map<std::string, std::vector<std::string>>;

std::vector<HistoryHit> local_matches(
    std::vector<model::SessionRow> const&, Texts const&, std::string_view query);
std::optional<std::string> snippet_in(std::string_view text, std::string_view query);
HistoryHit hit(std::string_view session_id, std::string_view title, std::string_view directory,
    double updated, std::string_view snippet);

void json_write(HistoryState const&, base::json::Value&);

}
