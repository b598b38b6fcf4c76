#pragma once

// Text rules the view model shares: Unicode white space, trimming, case mapping, and
// the total order of floating-point times.

#include <base/text.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace model {

using base::text::is_white_space;
using base::text::trim;
// Without white space at the end.
std::string_view trim_end(std::string_view);

using base::text::lower;
using base::text::upper_first;

// The text's characters (each invalid sequence read as U+FFFD) and back.
std::u32string characters(std::string_view);
std::string utf8(std::u32string_view);
std::size_t character_count(std::string_view);

// Splits at "\n", dropping one "\r" at the end of each line; a final "\n" adds no line.
std::vector<std::string_view> lines(std::string_view);

// IEEE-754 total order, so sorting never meets an unordered pair.
bool total_less(double a, double b);

}
