// The language table, the choice of scanner, the generic scanner and the cutting into lines.

#include <app/markdown/highlight.hpp>
#include <app/markdown/highlight_scan.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <array>

namespace highlight {

namespace {

// Keywords are compared case-sensitively, so SQL has its list twice: `SELECT` and `select` are
// both coloured, a mixed `Select` is not. A word added here belongs in the lower-case list too.
#define SQL_WORDS                                                                                            \
    "SELECT FROM WHERE AND OR NOT IN IS NULL AS JOIN LEFT RIGHT INNER OUTER ON GROUP BY ORDER HAVING LIMIT " \
    "OFFSET "                                                                                                \
    "INSERT INTO VALUES UPDATE SET DELETE CREATE TABLE INDEX VIEW DROP ALTER PRIMARY KEY FOREIGN "           \
    "REFERENCES DISTINCT "                                                                                   \
    "UNION ALL CASE WHEN THEN ELSE END WITH"
#define SQL_WORDS_LOWER                                                                                      \
    "select from where and or not in is null as join left right inner outer on group by order having limit " \
    "offset "                                                                                                \
    "insert into values update set delete create table index view drop alter primary key foreign "           \
    "references distinct "                                                                                   \
    "union all case when then else end with"

    constexpr Lang lua { "--", "\"'",
        "and break do else elseif end false for function goto if in local nil not or repeat return then true "
        "until while",
        false };
    constexpr Lang ruby { "#", "\"'",
        "alias and begin break case class def defined do else elsif end ensure false for if in module next "
        "nil not or redo rescue "
        "retry return self super then true undef unless until when while yield require",
        false };
    constexpr Lang yaml { "#", "\"'", "true false null yes no on off", false };
    // The space between the two macros is needed: without it the last word of one and the first of
    // the other would fuse into `WITHselect`, and neither would be found.
    constexpr Lang sql { "--", "'\"", SQL_WORDS " " SQL_WORDS_LOWER, true };
    constexpr Lang kotlin { "//", "\"'",
        "as break class continue do else false for fun if import in interface is null object package return "
        "super this throw "
        "true try typealias val var when while data sealed override private public internal companion "
        "suspend",
        true };
    // The apostrophe is left out of the quotes, so `'a'` stays plain text.
    constexpr Lang swift { "//", "\"",
        "actor as associatedtype async await break case catch class continue default defer do else enum "
        "extension fallthrough "
        "false fileprivate for func guard if import in init inout internal is let nil open operator private "
        "protocol public "
        "repeat return self Self static struct subscript super switch throw throws true try typealias var "
        "where while",
        true };
    // One list serves all the tags of its row, so a word of one language is coloured in the others
    // as well: `implements` is a keyword under the tag `c` too.
    constexpr Lang c_family { "//", "\"'",
        "abstract auto bool break case catch char class const continue default delete do double else enum "
        "extends extern false "
        "final float for friend goto if implements import inline int interface long namespace new null "
        "nullptr package private "
        "protected public return short signed sizeof static struct super switch template this throw throws "
        "true try typedef "
        "typename union unsigned using var virtual void volatile while",
        true };
    // The backtick is listed as a quote here and for JavaScript; `string_end` lets such a string
    // run over line feeds, which it does not allow for the other quotes.
    constexpr Lang go { "//", "\"'`",
        "break case chan const continue default defer else fallthrough for func go goto if import interface "
        "map package range "
        "return select struct switch type var nil true false",
        true };
    constexpr Lang toml { "#", "\"'", "true false", false };
    // With no line marker and no block comments, `// x` stays plain. The generic scanner tests for
    // the empty marker first, because any text starts with an empty string and would become one
    // comment.
    constexpr Lang json { "", "\"", "true false null", false };
    constexpr Lang shell { "#", "\"'",
        "case do done elif else esac export fi for function if in local return then until while", false };
    constexpr Lang python { "#", "\"'",
        "and as assert async await break class continue def del elif else except False finally for from "
        "global if import in is "
        "lambda None nonlocal not or pass raise return True try while with yield",
        false };
    constexpr Lang javascript { "//", "\"'`",
        "as async await break case catch class const continue default delete do else export extends false "
        "finally for from "
        "function if implements import in instanceof interface let new null of return static super switch "
        "this throw true try "
        "type typeof undefined var void while yield",
        true };
    // The apostrophe opens no string here, since a lifetime such as `&'a str` has no closing one
    // and would colour the rest of its line.
    constexpr Lang rust { "//", "\"",
        "as async await break const continue crate dyn else enum extern false fn for if impl in let loop "
        "match mod move mut pub "
        "ref return self Self static struct super trait true type unsafe use where while",
        true };

    struct Row {
        std::string_view tags; // separated by spaces
        Lang const* lang;
    };

    // Tags are written in lower case, because `lang` folds the requested tag before comparing, and
    // the first row that matches wins. The array's size has to grow with each row added.
    constexpr std::array<Row, 14> rows { {
        { "lua", &lua },
        { "rb ruby", &ruby },
        { "yml yaml", &yaml },
        { "sql", &sql },
        { "kt kts kotlin", &kotlin },
        { "swift", &swift },
        { "c h m cc hh cs mm cpp cxx hpp c++ java dart objc scala csharp groovy", &c_family },
        { "go", &go },
        { "toml", &toml },
        { "json jsonc", &json },
        { "sh zsh bash shell console", &shell },
        { "py python", &python },
        { "ts js tsx jsx mjs cjs typescript javascript", &javascript },
        { "rs rust", &rust },
    } };

    // Decides whether a "#" stands at a word's start; a line feed counts, so a comment at the
    // beginning of a line is found.
    bool is_line_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }

}

// Compares whole entries, so `if` is not found inside `elif`. Entries need single spaces between
// them: a doubled space would make an empty entry that matches an empty word.
bool in_words(std::string_view list, std::string_view word)
{
    while (!list.empty()) {
        auto space = list.find(' ');
        if (list.substr(0, space) == word)
            return true;
        if (space == std::string_view::npos)
            break;
        list.remove_prefix(space + 1);
    }
    return false;
}

// Skips UTF-8 continuation bytes, those of the form 10xxxxxx, so a token never starts inside a
// character: from 0 in "é", two bytes long, the result is 2. The result is greater than i in each
// case, which is what keeps the scanning loops moving.
std::size_t next_char(std::string_view text, std::size_t i)
{
    if (i >= text.size())
        return i + 1;
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

std::size_t string_end(std::string_view text, std::size_t i)
{
    char quote = text[i];
    for (std::size_t j = i + 1; j < text.size(); ++j) {
        char c = text[j];
        // The escaped byte is stepped over unseen, so neither an escaped quote nor an escaped line
        // feed ends the string. A backslash as the last byte leaves j past the end, and the size
        // of the text is returned.
        if (c == '\\') {
            ++j;
            continue;
        }
        if (c == quote || (quote != '`' && c == '\n'))
            return j + 1;
    }
    return text.size();
}

// The pointer is to a constant table with static storage, so callers may keep it. Markdown, markup
// and CSS tags have no row and give null, though `highlight` knows them.
Lang const* lang(std::string_view tag)
{
    auto lower = base::text::ascii_lower(tag);
    for (auto const& row : rows)
        if (in_words(row.tags, lower))
            return row.lang;
    return nullptr;
}

std::vector<Token> highlight(std::string_view tag, std::string_view text)
{
    // The tag is folded once here, so `HTML` and `RS` work. The scanners with rules of their own
    // are tried before the table of the generic one.
    auto t = base::text::ascii_lower(tag);
    if (t == "md" || t == "mdx" || t == "markdown")
        return markdown(text);
    if (in_words("htm xml svg vue html xhtml plist", t))
        return markup(text);
    if (t == "css" || t == "scss" || t == "less")
        return css(text);
    if (auto const* l = lang(t))
        return generic(*l, text);
    return {};
}

// Tries the rules in a fixed order at each position: comment, string, number, word. Comments come
// first, so quotes and keywords inside them are not looked at. Each branch moves `i` forward, and
// plain text is passed without a token.
std::vector<Token> generic(Lang const& l, std::string_view text)
{
    std::vector<Token> out;
    std::size_t i = 0, n = text.size();
    // The token starts at the current `i`, and the scan goes on at its end, so tokens come out in
    // order and cannot overlap.
    auto add = [&](std::size_t end, Tok kind) {
        out.push_back({ i, end, kind });
        i = end;
    };
    while (i < n) {
        char c = text[i];
        auto rest = text.substr(i);
        // "#" opens a comment only at a word's start, so `a#b` and `$#` stay code.
        bool comment = !l.line_comment.empty() && rest.starts_with(l.line_comment)
            && !(l.line_comment == "#" && i > 0 && !is_line_space(text[i - 1]));
        if (comment) {
            // Without a line feed `find` gives `npos`, which `min` turns into the end of the text.
            // The line feed itself stays outside the comment.
            add(std::min(n, text.find('\n', i)), Tok::Comment);
        } else if (l.block_comments && rest.starts_with("/*")) {
            auto close = text.find("*/", i + 2);
            add(close == std::string_view::npos ? n : close + 2, Tok::Comment);
        } else if (l.quotes.find(c) != std::string_view::npos) {
            add(string_end(text, i), Tok::String);
        } else if (is_digit(c) && (i == 0 || !is_word(text[i - 1]))) {
            // Letters, underscores and dots belong to the number, so `0x1F`, `1_000` and even
            // `3..5` are one token each. A sign ends it: `1e-5` gives `1e` and `5`.
            std::size_t j = i;
            while (j < n && (is_word(text[j]) || text[j] == '.'))
                ++j;
            add(j, Tok::Number);
        } else if (is_alpha(c) || c == '_') {
            std::size_t j = i;
            while (j < n && is_word(text[j]))
                ++j;
            auto word = text.substr(i, j - i);
            // Looks past spaces and "!" for an opening parenthesis, so `f (1)` and the Rust macro
            // `println!(` count as calls. The token still ends at j, with the word.
            std::size_t k = j;
            while (k < n && (text[k] == ' ' || text[k] == '!'))
                ++k;
            // Keywords are tested before calls, otherwise the `if` of `if (x)` would be coloured
            // as a function.
            if (in_words(l.keywords, word))
                add(j, Tok::Keyword);
            else if (k < n && text[k] == '(')
                add(j, Tok::Function);
            else
                i = j;
        } else {
            i = next_char(text, i);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::vector<Token>>> split_lines(
    std::string_view text, std::vector<Token> const& tokens)
{
    std::vector<std::pair<std::string, std::vector<Token>>> out;
    std::size_t start = 0, t = 0;
    while (true) {
        auto nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::vector<Token> mine;
        // Tokens are in order, so the scan resumes at the first one that can still reach this line.
        while (t < tokens.size() && tokens[t].end <= start)
            ++t;
        // `k` runs ahead while `t` stays, because a token reaching past this line is needed again
        // for the next one.
        for (std::size_t k = t; k < tokens.size() && tokens[k].start < end; ++k) {
            std::size_t a = std::max(tokens[k].start, start), z = std::min(tokens[k].end, end);
            // Drops empty pieces, such as the part of a block comment that falls on an empty line.
            if (z > a)
                mine.push_back({ a - start, z - start, tokens[k].kind });
        }
        out.emplace_back(std::string(text.substr(start, end - start)), std::move(mine));
        // A final line feed ends the last line and opens no further one: "a\nb\n" gives two lines.
        // An empty text still gives one empty line.
        if (nl == std::string_view::npos || nl + 1 == text.size())
            break;
        start = nl + 1;
    }
    return out;
}

}
