#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

// The byte offset of the character after the one at i (i itself at the end).
std::size_t utf8_next(std::string_view s, std::size_t i);
// The byte offset of the character before i.
std::size_t utf8_prev(std::string_view s, std::size_t i);
// Conversions between UTF-8 byte offsets and UTF-16 code-unit offsets; clamped to the text and rounded down
// to a character boundary (a UTF-16 offset inside a surrogate pair to the pair's start, or with Round::Up
// past it).
enum class Round : bool { Down, Up };
std::size_t utf8_to_utf16_offset(std::string_view s, std::size_t byte_offset);
std::size_t utf16_to_utf8_offset(std::string_view s, std::size_t utf16_offset, Round round = Round::Down);
std::size_t utf16_length(std::string_view s);
std::size_t char_count(std::string_view s);
// How many bytes two texts share from their start (a text typed into and the one before it).
std::size_t common_prefix(std::string_view a, std::string_view b);

// The character after the one at p, stepped by its lead byte alone as GLib's g_utf8_next_char steps (so
// that offsets agree with Pango's): that macro reads a table of GLib's, data that a library opened late
// cannot lend.
inline char const* glib_next_char(char const* p)
{
    auto b = static_cast<unsigned char>(*p);
    return p + (b < 0xc0 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : b < 0xf8 ? 4 : b < 0xfc ? 5 : b < 0xfe ? 6 : 1);
}

} // namespace ui
