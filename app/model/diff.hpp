#pragma once

// One changed file of the changes pane and its rows, as far as the view model holds
// them. The rows of two texts are line_diff.hpp's; a session's files, the changes feature's.

#include <base/json/value.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace diff {

enum class RowKind : std::uint8_t { hunk, context, added, removed };

struct Row {
    RowKind kind = RowKind::context;
    std::optional<std::uint32_t> old_line; // on context and removed rows
    std::optional<std::uint32_t> new_line; // on context and added rows
    std::string text; // without its marker
    bool operator==(Row const&) const = default;
};

struct DiffFile {
    std::string path; // relative to the project folder
    std::shared_ptr<std::vector<Row> const> rows
        = std::make_shared<std::vector<Row> const>(); // shared by copies
    std::uint64_t additions = 0;
    std::uint64_t deletions = 0;
};

// The rows are not part of the snapshot.
void json_write(DiffFile const&, base::json::Value&);

}
