#pragma once

// Small text helpers the transport needs for bytes that come from a peer.

#include <cstddef>
#include <string>
#include <string_view>

namespace velquin::text {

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
