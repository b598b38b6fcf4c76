#pragma once

// A page read as text (reader mode): what a reader-mode fetch answers with and the browser's
// page state keeps.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace browser {

// A page read as text (reader mode): its blocks and their runs, a run with an optional link.
enum class Kind : std::uint8_t { heading, paragraph, list_item, preformatted };

struct Span {
    std::string text;
    std::optional<std::string> link; // an absolute http or https address
    bool operator==(Span const&) const = default;
};

struct Block {
    std::vector<Span> spans;
    Kind kind = Kind::paragraph;
    std::uint8_t level = 0; // 1 to 6 for headings
    bool operator==(Block const&) const = default;
};

struct Page {
    std::string url; // the final response's address
    std::string title;
    std::vector<Block> blocks;
};

}
