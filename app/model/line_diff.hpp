#pragma once

// The line diff of two texts in hunks, as the changes pane and the conversation's edit steps show
// it. A pure function: no state, no locks, no errors.

#include <app/model/diff.hpp>

#include <string_view>
#include <vector>

namespace diff {

// The hunks of the line diff from the old text to the new one, in order; empty when the lines are
// equal. Each hunk is a header row followed by up to three context rows on either side of its
// changes.
std::vector<Row> unified(std::string_view old_text, std::string_view new_text);

}
