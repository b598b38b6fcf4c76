#pragma once

// Keyword-table code colouring: for a language tag and a text, the classified byte ranges found by
// one left-to-right scan per language family. Not a parser.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace highlight {

enum class Tok : std::uint8_t { Keyword, String, Comment, Number, Function };

// [start, end) of the highlighted text; a scan yields them increasing and not overlapping.
struct Token {
    std::size_t start = 0;
    std::size_t end = 0;
    Tok kind = Tok::Keyword;
    friend bool operator==(Token const&, Token const&) = default;
};

// A row of the generic scanner's table.
struct Lang {
    std::string_view line_comment; // empty: none
    std::string_view quotes; // each character opens a string
    std::string_view keywords; // separated by single spaces, compared case-sensitively
    bool block_comments = false; // "/*" ... "*/"
};

// Never fails; an unknown tag gives no tokens.
std::vector<Token> highlight(std::string_view tag, std::string_view text);
// The table row whose tag equals the tag with A-Z folded; none when no row has it.
Lang const* lang(std::string_view tag);
std::vector<Token> css(std::string_view text);

// The text cut at each line feed, with the tokens of each line cut to it and made relative to its start.
std::vector<std::pair<std::string, std::vector<Token>>> split_lines(
    std::string_view text, std::vector<Token> const& tokens);

// The offset after the character that starts at i (i + 1 at or past the end).
std::size_t next_char(std::string_view text, std::size_t i);

// The scanners behind `highlight`, shared by its two files.
std::vector<Token> generic(Lang const& lang, std::string_view text);
std::vector<Token> markup(std::string_view text);
std::vector<Token> markdown(std::string_view text);

}
