#pragma once

// The palette room's records: its query, the entries the query keeps and the selection, and the
// matching of the entries against a typed query. The catalogue of entries and what each runs are
// catalogue.hpp's.

#include <base/json/value.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palette {

struct Entry {
    std::string id; // a fixed name, "project:" + path, "session:" + id, "transcript_view_" + view
    std::string title; // what is shown and matched
    std::optional<std::string> shortcut;
    std::string_view icon; // an icon path, "icons/plus.svg"
    bool operator==(Entry const&) const = default;
};

struct PaletteState {
    std::string query; // as typed, untrimmed
    std::vector<Entry> items; // the entries the query keeps, in display order
    std::size_t selected = 0; // an index of items; 0 when there are none
    bool open = false;

    // Opens on every entry with an empty query and the first one highlighted.
    void open_with(std::vector<Entry> entries);
    // Re-matches the entries; an unchanged query keeps the highlighted entry by its id.
    void refresh(std::vector<Entry> entries, std::string_view query);
    bool operator==(PaletteState const&) const = default;
};

// One entry's score against a query: (class, position); none when it does not match.
struct Score {
    int tier = 0; // 0: the query occurs in the title; 1: its characters occur in order
    std::size_t at = 0; // the first occurrence, or the span of the matched characters
    auto operator<=>(Score const&) const = default;
};
std::optional<Score> score(std::string_view title, std::string_view query);
// The entries the query keeps, best first (equal scores in catalogue order), at most eight sessions.
std::vector<Entry> filter(std::vector<Entry> entries, std::string_view query);

void json_write(PaletteState const&, base::json::Value&);

}
