// What a tool call's raw output and input become for its step: output cleaned
// (app/model/output.hpp) and capped to 2,000 lines; a shell command in coloured tokens; the
// numbered lines of a read; the diff rows of an edit; the size of a returned picture.

#include <app/conversation/steps.hpp>

#include <app/model/json_read.hpp>
#include <app/model/line_diff.hpp>
#include <app/model/text.hpp>

#include <charconv>

namespace steps {

namespace {

    using base::json::Value;

    constexpr std::size_t cap_lines = 2000;

    // Characters that can join into one operator, such as && or >>. Parentheses are missing on
    // purpose of the scan in operator_end: each becomes a token by itself.
    bool operator_char(char c)
    {
        return c == '&' || c == ';' || c == '<' || c == '>' || c == '|';
    }
    bool word_end(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '&' || c == '('
            || c == ')' || c == ';' || c == '<' || c == '>' || c == '|';
    }
    bool ascii_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    // "-10,3" as its start: the field's first character dropped, the number before the first ",".
    std::optional<std::uint64_t> hunk_start(std::string_view field)
    {
        if (field.empty())
            return std::nullopt;
        field.remove_prefix(1);
        field = field.substr(0, field.find(','));
        std::uint64_t v = 0;
        auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
        if (ec != std::errc() || end != field.data() + field.size() || field.empty())
            return std::nullopt;
        return v;
    }

    // The camel-case member wins whenever it is a string, even an empty one; the snake-case one is
    // read only otherwise.
    std::string_view old_or_new(Value const& v, std::string_view camel, std::string_view snake)
    {
        if (auto s = model::string_of(model::member(v, camel)))
            return *s;
        return model::text_of(model::member(v, snake));
    }

}

std::string browser_text(std::string_view text)
{
    std::string kept;
    bool first = true;
    for (auto line : model::lines(text)) {
        // The trimmed copy serves the tests only; a line that is kept goes in with its own
        // spacing.
        auto t = model::trim(line);
        if (t.starts_with("(an image is attached"))
            continue;
        if (t.starts_with("[c") && t.ends_with("]") && t.find(" in ") != std::string_view::npos)
            continue;
        // The flag, not kept.empty(), decides on the newline, so a blank first line still keeps
        // its place.
        if (!first)
            kept += '\n';
        kept += line;
        first = false;
    }
    return clean_output(kept);
}

// Returns the text to show and the number of lines left out: 2,500 lines give the first 2,000 and
// 500. Text within the cap loses its trailing newlines and reports 0.
Capped capped(std::string_view text)
{
    auto lines = model::lines(text);
    if (lines.size() <= cap_lines) {
        while (!text.empty() && text.back() == '\n')
            text.remove_suffix(1);
        return { std::string(text), 0 };
    }
    std::string out;
    for (std::size_t i = 0; i < cap_lines; ++i) {
        if (i)
            out += '\n';
        out += lines[i];
    }
    return { std::move(out), lines.size() - cap_lines };
}

namespace {

    // The operator at `i` (a redirection's file number with it): its end.
    std::size_t operator_end(std::string_view s, std::size_t i, bool numbered)
    {
        std::size_t const n = s.size();
        // A leading file number is stepped over first, since it is no operator character and would
        // end the scan at once.
        std::size_t run = numbered ? i + 1 : i;
        std::size_t end = run;
        while (end < n && operator_char(s[end]))
            ++end;
        // Takes the digit of a duplicated descriptor: in "2>&1" the scan stops after "&", and this
        // step adds the 1, making one token of four characters.
        if (end > run && s[end - 1] == '&' && end < n && ascii_digit(s[end]))
            ++end;
        // Guarantees progress for "(" and ")", which the scan above does not match; otherwise
        // shell_tokens would stay on the same character.
        return std::max(end, i + 1);
    }

    // The end of the word at `i`, quotes and all; the places of its glob characters.
    std::size_t word_end_of(std::string_view s, std::size_t j, std::vector<std::size_t>& globs)
    {
        std::size_t const n = s.size();
        while (j < n && !word_end(s[j])) {
            char q = s[j];
            if (q == '"' || q == '\'') {
                ++j;
                while (j < n && s[j] != q) {
                    // Inside double quotes a backslash hides the next character, so \" does not
                    // close the string. Single quotes have no such escape.
                    if (q == '"' && s[j] == '\\')
                        ++j;
                    ++j;
                }
                // Steps past the closing quote. With an unclosed quote or a final backslash j may
                // already be at or beyond the end, and the clamp brings it back to n.
                j = std::min(j + 1, n);
                continue;
            }
            // Reached only outside quotes, so a quoted * stays plain text.
            if (q == '*' || q == '?')
                globs.push_back(j);
            ++j;
        }
        return j;
    }

    // A word's tokens: the command, a number, an expansion, or words around its globs.
    void word_tokens(std::string_view s, std::size_t i, std::size_t j, std::vector<std::size_t> const& globs,
        bool& command_position, std::vector<Token>& out)
    {
        auto word = s.substr(i, j - i);
        // A word with "=" is taken as an assignment and leaves the command still to come: in
        // "FOO=1 make", FOO=1 becomes a Word and make the Command.
        if (command_position && word.find('=') == std::string_view::npos) {
            out.push_back({ i, j, TokenKind::Command });
            command_position = false;
        } else if (word.find_first_not_of("0123456789") == std::string_view::npos) {
            out.push_back({ i, j, TokenKind::Number });
        } else if (word.starts_with('$')) {
            out.push_back({ i, j, TokenKind::Expansion });
        } else if (globs.empty()) {
            out.push_back({ i, j, TokenKind::Word });
        } else {
            std::size_t from = i;
            for (auto g : globs) {
                if (g > from)
                    out.push_back({ from, g, TokenKind::Word });
                out.push_back({ g, g + 1, TokenKind::Expansion });
                from = g + 1;
            }
            if (j > from)
                out.push_back({ from, j, TokenKind::Word });
        }
    }

}

// Tokens come out in text order without overlap, and white space gets none. command_position is
// the only state carried between words: it is set at the start, after a newline and after an
// operator that does not redirect.
std::vector<Token> shell_tokens(std::string_view s)
{
    std::vector<Token> out;
    bool command_position = true;
    std::size_t const n = s.size();
    for (std::size_t i = 0; i < n;) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
            ++i;
            continue;
        }
        if (c == '\n') {
            command_position = true;
            ++i;
            continue;
        }
        // Only a # at the start of a token opens a comment; in "a#b" it is swallowed by the word.
        // The newline is left for the next round, which resets command_position.
        if (c == '#') {
            auto end = s.find('\n', i);
            end = end == std::string_view::npos ? n : end;
            out.push_back({ i, end, TokenKind::Comment });
            i = end;
            continue;
        }
        // A single digit directly before < or > belongs to the redirection, so "2>" is one
        // operator and not a number followed by one.
        bool numbered = ascii_digit(c) && i + 1 < n && (s[i + 1] == '<' || s[i + 1] == '>');
        if (numbered || c == '&' || c == '(' || c == ')' || c == ';' || c == '<' || c == '>' || c == '|') {
            auto end = operator_end(s, i, numbered);
            auto token = s.substr(i, end - i);
            out.push_back({ i, end, TokenKind::Operator });
            // After "|", ";" or "&&" a new command begins. A redirection is followed by a file, so
            // "ls > out" leaves out a plain word.
            if (token.find_first_of("<>") == std::string_view::npos)
                command_position = true;
            i = end;
            continue;
        }
        std::vector<std::size_t> globs;
        std::size_t j = word_end_of(s, i, globs);
        word_tokens(s, i, j, globs, command_position, out);
        i = j;
    }
    return out;
}

// Turns spans into runs that cover the whole text, filling the gaps with the fallback colour:
// length 10 with a span 2-5 gives runs of 2, 3 and 5. Spans must be in order, must not overlap and
// must end within the length.
std::vector<ui::TextRun> colored_runs(
    std::size_t length, std::span<Span const> spans, ui::Hsla fallback, theme::Theme const& t)
{
    std::vector<ui::TextRun> out;
    auto push = [&](std::size_t len, ui::Hsla color) {
        ui::TextRun r;
        r.len = len;
        r.family = std::string(t.fonts.mono);
        r.weight = 400;
        r.color = color;
        out.push_back(std::move(r));
    };
    std::size_t p = 0;
    for (auto const& s : spans) {
        if (s.start > p)
            push(s.start - p, fallback);
        push(s.end - s.start, s.color);
        p = s.end;
    }
    // Empty text still gets one run of length 0, so the result is never empty. The min keeps the
    // unsigned subtraction from wrapping.
    if (p < length || out.empty())
        push(length - std::min(p, length), fallback);
    return out;
}

std::vector<std::pair<std::uint64_t, std::string>> read_lines(std::string_view text)
{
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (auto line : model::lines(text)) {
        auto bar = line.find_first_not_of("0123456789");
        // Needs at least one digit and then a bar at once; other lines of the output are dropped.
        if (bar == 0 || bar == std::string_view::npos || line[bar] != '|')
            continue;
        std::uint64_t v = 0;
        auto [end, ec] = std::from_chars(line.data(), line.data() + bar, v);
        if (ec != std::errc() || end != line.data() + bar)
            continue;
        auto rest = line.substr(bar + 1);
        // Only one space belongs to the numbering: "12|   x" keeps two spaces of the code's
        // indentation.
        if (rest.starts_with(' '))
            rest.remove_prefix(1);
        out.emplace_back(v, std::string(rest));
    }
    return out;
}

std::vector<diff::Row> unified_rows(std::string_view text)
{
    std::vector<diff::Row> out;
    std::optional<std::uint64_t> old_line, new_line;
    for (auto line : model::lines(text)) {
        if (line.starts_with("@@")) {
            std::vector<std::string_view> fields;
            auto rest = line.substr(2);
            for (std::size_t i = 0; i < rest.size();) {
                while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
                    ++i;
                std::size_t j = i;
                while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t')
                    ++j;
                if (j > i)
                    fields.push_back(rest.substr(i, j - i));
                i = j;
            }
            old_line = fields.size() > 0 ? hunk_start(fields[0]) : std::nullopt;
            new_line = fields.size() > 1 ? hunk_start(fields[1]) : std::nullopt;
            out.push_back({ diff::RowKind::hunk, std::nullopt, std::nullopt, std::string(line) });
            continue;
        }
        // Skips what comes before the first hunk, file headers included, and the body of a hunk
        // whose header gave no readable start.
        if (!old_line || !new_line || line.empty())
            continue;
        auto body = std::string(line.substr(1));
        auto o = static_cast<std::uint32_t>(*old_line), nw = static_cast<std::uint32_t>(*new_line);
        if (line[0] == ' ') {
            out.push_back({ diff::RowKind::context, o, nw, std::move(body) });
            ++*old_line;
            ++*new_line;
        } else if (line[0] == '+') {
            out.push_back({ diff::RowKind::added, std::nullopt, nw, std::move(body) });
            ++*new_line;
        } else if (line[0] == '-') {
            out.push_back({ diff::RowKind::removed, o, std::nullopt, std::move(body) });
            ++*old_line;
        }
    }
    return out;
}

// Tries the sources in order: the full texts before and after, a ready-made diff with hunks, a
// list of edits, and last the single old and new strings of the input. Metadata and input are
// dereferenced untested, so the caller must have both set.
std::vector<diff::Row> diff_rows(Call const& call)
{
    auto const& meta = *call.metadata;
    auto before = model::string_of(model::pointer(meta, "/filediff/before"));
    auto after = model::string_of(model::pointer(meta, "/filediff/after"));
    if (before && after)
        return diff::unified(*before, *after);
    if (auto d = model::string_of(model::member(meta, "diff")); d && d->find("@@") != std::string_view::npos)
        return unified_rows(*d);
    if (auto const* edits = model::member(*call.input, "edits"); edits && edits->is_array()) {
        std::vector<diff::Row> out;
        // Each edit is compared by itself and its rows are appended in array order. An empty array
        // yields no rows and does not fall through to the single strings.
        for (auto const& e : edits->get_array()) {
            auto rows = diff::unified(
                old_or_new(e, "oldString", "old_string"), old_or_new(e, "newString", "new_string"));
            out.insert(out.end(), rows.begin(), rows.end());
        }
        return out;
    }
    return diff::unified(old_or_new(*call.input, "oldString", "old_string"),
        old_or_new(*call.input, "newString", "new_string"));
}

std::vector<CodeLine> diff_lines(std::span<diff::Row const> rows)
{
    std::vector<CodeLine> out;
    for (auto const& r : rows) {
        // The new number is preferred, so context lines follow the file after the edit; removed
        // lines have only the old one.
        auto number = r.new_line ? std::optional<std::uint64_t>(*r.new_line)
            : r.old_line         ? std::optional<std::uint64_t>(*r.old_line)
                                 : std::nullopt;
        switch (r.kind) {
        case diff::RowKind::hunk:
            // A hunk header becomes a gap between blocks; before the first line there is nothing
            // to separate.
            if (!out.empty())
                out.push_back({ std::nullopt, {}, LineKind::Gap });
            break;
        case diff::RowKind::context:
            out.push_back({ number, r.text, LineKind::Context });
            break;
        case diff::RowKind::added:
            out.push_back({ number, r.text, LineKind::Added });
            break;
        case diff::RowKind::removed:
            out.push_back({ number, r.text, LineKind::Removed });
            break;
        }
    }
    return out;
}

// Looks in the first line only, for a field like 1280x720: "(1280x720)" gives {1280, 720}, as
// parentheses and commas count as separators.
std::optional<std::pair<float, float>> image_size(std::string_view text)
{
    auto lines = model::lines(text);
    if (lines.empty())
        return std::nullopt;
    auto line = lines.front();
    auto separator = [](char c) {
        return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '(' || c == ')' || c == ',';
    };
    for (std::size_t i = 0; i < line.size();) {
        while (i < line.size() && separator(line[i]))
            ++i;
        std::size_t j = i;
        while (j < line.size() && !separator(line[j]))
            ++j;
        auto f = line.substr(i, j - i);
        i = j;
        auto x = f.find('x');
        if (f.empty() || x == std::string_view::npos)
            continue;
        auto read = [](std::string_view s) -> std::optional<float> {
            float v = 0;
            // The whole part must be a number, so "box" and "10x20px" are passed over and the
            // search goes on.
            auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            if (s.empty() || ec != std::errc() || end != s.data() + s.size())
                return std::nullopt;
            return v;
        };
        auto w = read(f.substr(0, x));
        auto h = read(f.substr(x + 1));
        if (!w || !h)
            continue;
        // The first field with two readable numbers settles it: "0x720" ends the search with no
        // size.
        if (*w > 0 && *h > 0)
            return std::pair { *w, *h };
        return std::nullopt;
    }
    return std::nullopt;
}

}
