#pragma once

// Byte classes and small scans the highlighter's scanners share; ASCII only, as the rules are.

#include <cstddef>
#include <string_view>

namespace highlight {

inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
inline bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_alnum(char c)
{
    return is_alpha(c) || is_digit(c);
}
inline bool is_word(char c)
{
    return is_alnum(c) || c == '_';
}
inline bool is_hex(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the word is one of a space-separated list.
bool in_words(std::string_view list, std::string_view word);
// The end of the string literal opened by the quote at i: past the closing quote, past a line feed
// for quotes other than the backtick, or the end of the text; a backslash skips the byte after it.
std::size_t string_end(std::string_view text, std::size_t i);

}
