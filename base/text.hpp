#pragma once

// UTF-8 for the whole program: reading one sequence, writing a character, repairing
// and trimming text from a peer, quoting for display.

#include <cstddef>
#include <string>
#include <string_view>

namespace base::text {

// Length of the well-formed sequence at s[i]; when it is not well-formed, the length
// of its longest well-formed prefix negated (at least 1), which is what one U+FFFD
// replaces.
int sequence_at(std::string_view s, std::size_t i);
// The character of the well-formed sequence of `len` bytes at s[i].
char32_t decode_at(std::string_view s, std::size_t i, int len);
void append_utf8(std::string& out, char32_t);

// The Unicode White_Space property.
bool is_white_space(char32_t);

// The bytes as UTF-8, each invalid sequence (its longest valid prefix) replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Trims characters with the Unicode White_Space property at both ends; expects UTF-8.
std::string_view trim(std::string_view);

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string_view first_chars(std::string_view, std::size_t count);

// Wrapped in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view);

}
