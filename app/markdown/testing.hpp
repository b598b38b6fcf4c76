#pragma once

// For the tests of this folder: blocks written as indented text, and the cases of a trace file.

#include <app/markdown/blocks.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace markdown::testing {

// One line per block, span and cell, nested by two spaces.
std::string dump(Blocks const& blocks);

// What parse gives where md4c cannot be opened: the text's paragraphs of lines, as written.
Blocks parse_without_md4c(std::string_view text);

// "=== name", the input's lines, "==>", the expected lines; text before the first case is a comment.
struct TraceCase {
    std::string name;
    std::string input; // the lines joined by "\n", without a final one
    std::string expected; // the lines, each ending in "\n"
};
std::vector<TraceCase> read_trace(std::string const& path);

}
