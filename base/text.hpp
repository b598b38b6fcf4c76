#pragma once

// UTF-8 for the whole program: reading one sequence, writing a character, repairing
// and trimming text from a peer, case mapping, quoting for display, filling a pattern.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace base::text {

// Length of the well-formed sequence at s[i]; when it is not well-formed, the length
// of its longest well-formed prefix negated (at least 1), which is what one U+FFFD
// replaces.
int sequence_at(std::string_view s, std::size_t i);
// The character of the well-formed sequence of `len` bytes at s[i].
char32_t decode_at(std::string_view s, std::size_t i, int len);
// A surrogate or a value past U+10FFFF is written as U+FFFD.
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

// The full Unicode lower-case mapping (a character may become several); each invalid
// sequence reads as U+FFFD.
std::string lower(std::string_view);
// The first character upper-cased by the full mapping, the rest unchanged.
std::string upper_first(std::string_view);
// Only A-Z lower-cased, every other byte kept: for names that are ASCII by rule (media
// types, extensions, schemes, header names).
std::string ascii_lower(std::string_view);
std::string ascii_upper(std::string_view);

// Wrapped in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view);

namespace detail {
    template<class T> auto fill_piece(T const& v)
    {
        if constexpr (std::is_integral_v<T>)
            return std::to_string(v);
        else
            return std::string_view(v);
    }
    inline void fill_into(std::string& out, std::string_view pattern)
    {
        out += pattern;
    }
    template<class First, class... Rest>
    void fill_into(std::string& out, std::string_view pattern, First const& first, Rest const&... rest)
    {
        auto at = pattern.find("{}");
        if (at == std::string_view::npos) {
            out += pattern;
            return;
        }
        out += pattern.substr(0, at);
        out += first;
        fill_into(out, pattern.substr(at + 2), rest...);
    }
}

// Fills each "{}" of the pattern, in order, with the next value: texts as they are, whole
// numbers in decimal. The messages' own patterns ("Could not start a session: {}") read as
// written; a "{}" past the last value stays, a value past the last "{}" is dropped.
template<class... Args> std::string fill(std::string_view pattern, Args const&... args)
{
    std::string out;
    detail::fill_into(out, pattern, detail::fill_piece(args)...);
    return out;
}

}
