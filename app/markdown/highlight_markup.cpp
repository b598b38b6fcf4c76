// The three scanners with rules of their own: markup (with embedded script and style), markdown and CSS.

#include <app/markdown/highlight.hpp>
#include <app/markdown/highlight_scan.hpp>

#include <base/text.hpp>

#include <algorithm>

namespace highlight {

namespace {

    // The bytes that continue a tag or attribute name; the colon and the dot keep names such as
    // `xlink:href` and `@click.prevent` in one token.
    bool is_name(char c)
    {
        return is_alnum(c) || c == '-' || c == '.' || c == ':' || c == '_';
    }
    // Hyphens belong to CSS names, so `border-top` is one word.
    bool is_css_word(char c)
    {
        return is_word(c) || c == '-';
    }
    bool is_blank(char c)
    {
        return c == ' ' || c == '\t';
    }

    // An embedded scanner counts from the start of the piece it was given. In `<script>if` the
    // body begins at 8, so the keyword's [0, 2) becomes [8, 10).
    void append_shifted(std::vector<Token>& out, std::vector<Token> const& inner, std::size_t by)
    {
        for (auto t : inner)
            out.push_back({ t.start + by, t.end + by, t.kind });
    }

    // A tag's attributes from `j`: their names and quoted values; where its ">" is, or the end.
    std::size_t attributes(std::string_view text, std::size_t j, std::vector<Token>& out)
    {
        auto const n = text.size();
        while (j < n && text[j] != '>') {
            char c = text[j];
            if (c == '"' || c == '\'') {
                // The whole value is taken in one step, so a ">" inside quotes does not end the
                // tag. An unclosed value runs to the end of the text.
                auto close = text.find(c, j + 1);
                std::size_t end = close == std::string_view::npos ? n : close + 1;
                out.push_back({ j, end, Tok::String });
                j = end;
            } else if (is_alpha(c) || c == '_' || c == '@') {
                std::size_t k = j;
                // "@" is accepted as well as the name bytes, for attributes such as `@click`.
                while (k < n && (is_name(text[k]) || text[k] == '@'))
                    ++k;
                out.push_back({ j, k, Tok::Number });
                j = k;
            } else {
                j = next_char(text, j);
            }
        }
        return j;
    }

    // A line outside a fence: a heading, a quote, or text with a list marker, code spans and link
    // targets.
    void markdown_line(std::string_view text, std::string_view line, std::size_t body, std::size_t end,
        std::vector<Token>& out)
    {
        std::size_t hashes = 0;
        while (hashes < line.size() && line[hashes] == '#')
            ++hashes;
        // A heading needs one to six hashes and then a space, so `#x` and seven hashes stay plain.
        // Its token covers the line, and returning here keeps code spans inside it from
        // overlapping that token.
        if (hashes >= 1 && hashes <= 6 && hashes < line.size() && line[hashes] == ' ') {
            out.push_back({ body, end, Tok::Keyword });
            return;
        }
        if (line.starts_with(">")) {
            out.push_back({ body, end, Tok::Comment });
            return;
        }
        std::size_t i = body;
        if (line.size() >= 2 && (line[0] == '*' || line[0] == '+' || line[0] == '-') && line[1] == ' ') {
            out.push_back({ body, body + 1, Tok::Number });
            // Continues after the marker and its space; the size test above keeps this at or
            // before `end`.
            i = body + 2;
        } else {
            std::size_t d = 0;
            while (d < line.size() && is_digit(line[d]))
                ++d;
            // A number needs "." or ")" and a space after it. For `12) x`, d is 2, the token
            // covers the three bytes `12)`, and the scan goes on four bytes in, at the `x`.
            if (d > 0 && d + 1 < line.size() && (line[d] == '.' || line[d] == ')') && line[d + 1] == ' ') {
                out.push_back({ body, body + d + 1, Tok::Number });
                i = body + d + 2;
            }
        }
        while (i < end) {
            if (text[i] == '`') {
                // Searching a view cut at `end` keeps the match on this line while its offset
                // still counts from the start of the text. With no closing backtick, the opening
                // one is passed as plain text.
                auto close = text.substr(0, end).find('`', i + 1);
                if (close != std::string_view::npos) {
                    out.push_back({ i, close + 1, Tok::String });
                    i = close + 1;
                    continue;
                }
            } else if (text.substr(i, end - i).starts_with("](")) {
                auto close = text.substr(0, end).find(')', i + 2);
                if (close != std::string_view::npos) {
                    // An empty target, as in `[a]()`, gets no token, since tokens are expected to
                    // hold at least one byte.
                    if (close > i + 2)
                        out.push_back({ i + 2, close, Tok::Function });
                    // Stops on the ")" itself, which the next round steps over; `close` lies
                    // beyond `i`, so the loop still advances.
                    i = close;
                    continue;
                }
            }
            i = next_char(text, i);
        }
    }

    // The language a fence line names, lower case.
    std::string fence_info(std::string_view line)
    {
        // The caller has already seen three fence characters, so cutting them off is within range.
        // "``` Python " gives "python".
        auto rest = line.substr(3);
        while (!rest.empty() && (is_blank(rest.front()) || rest.front() == '\r'))
            rest.remove_prefix(1);
        while (!rest.empty() && is_blank(rest.back()))
            rest.remove_suffix(1);
        return base::text::ascii_lower(rest);
    }

}

std::vector<Token> markup(std::string_view text)
{
    std::vector<Token> out;
    std::string lower; // made on the first script or style element
    std::size_t i = 0, n = text.size();
    while (i < n) {
        if (text.substr(i).starts_with("<!--")) {
            auto close = text.find("-->", i + 4);
            std::size_t end = close == std::string_view::npos ? n : close + 3;
            out.push_back({ i, end, Tok::Comment });
            i = end;
            continue;
        }
        if (text[i] != '<') {
            i = next_char(text, i);
            continue;
        }
        std::size_t name = i + 1;
        // Remembered because a closing `</script>` must not be taken for the start of a script
        // body.
        bool closing = name < n && text[name] == '/';
        if (name < n && (text[name] == '/' || text[name] == '!' || text[name] == '?'))
            ++name;
        std::size_t name_end = name;
        while (name_end < n && is_name(text[name_end]))
            ++name_end;
        // A "<" with no name behind it, as in `a < b`, is plain text.
        if (name_end == name) {
            ++i;
            continue;
        }
        out.push_back({ name, name_end, Tok::Keyword });
        // `attributes` returns the offset of ">" or the end of the text; the one added steps over
        // the ">", and `min` keeps it from passing the end.
        i = std::min(n, attributes(text, name_end, out) + 1);
        auto tag = base::text::ascii_lower(text.substr(name, name_end - name));
        if (closing || (tag != "script" && tag != "style"))
            continue;
        if (lower.empty())
            lower = base::text::ascii_lower(text);
        // The closing tag is searched for in the folded copy, so `<STYLE>` is closed by
        // `</style>`. The offset is then used on the original text, which works because folding
        // ASCII letters moves no byte.
        auto close = lower.find("</" + tag, i);
        std::size_t end = close == std::string::npos ? n : close;
        auto body = text.substr(i, end - i);
        append_shifted(out, tag == "script" ? highlight("js", body) : css(body), i);
        // Stops before the closing tag, so the next round colours its name like that of any other
        // tag. Without a closing tag the body runs to the end.
        i = end;
    }
    return out;
}

// Goes line by line. Outside fences each line is coloured by itself; a fence's content is held
// back until the closing line, then scanned in one go, so that a comment or string over several
// lines is recognised.
std::vector<Token> markdown(std::string_view text)
{
    std::vector<Token> out;
    bool in_fence = false;
    std::string info;
    std::size_t content = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        // `next` includes the line feed, while `end` leaves out it and a carriage return, so
        // tokens of ordinary lines hold no line ending.
        std::size_t end = next;
        while (end > start && (text[end - 1] == '\n' || text[end - 1] == '\r'))
            --end;
        std::size_t body = start;
        while (body < end && is_blank(text[body]))
            ++body;
        auto line = text.substr(body, end - body);
        if (line.starts_with("```") || line.starts_with("~~~")) {
            if (body < end)
                out.push_back({ body, end, Tok::Comment });
            if (!in_fence) {
                info = fence_info(line);
                in_fence = true;
                content = next;
            } else {
                auto inner = text.substr(content, start - content);
                // `css` and `html` are named here because they have no row in the language table,
                // so `lang` gives null for them. Content in other languages becomes a single
                // string token.
                if (lang(info) || info == "css" || info == "html")
                    append_shifted(out, highlight(info, inner), content);
                else if (!inner.empty())
                    out.push_back({ content, start, Tok::String });
                in_fence = false;
            }
            start = next;
            continue;
        }
        if (in_fence) {
            start = next;
            continue;
        }
        markdown_line(text, line, body, end, out);
        start = next;
    }
    // A fence still open at the end has its content coloured as one string, whatever language it
    // names.
    if (in_fence && content < text.size())
        out.push_back({ content, text.size(), Tok::String });
    // Fenced content is collected when its fence closes, after the fence line's own token.
    std::stable_sort(
        out.begin(), out.end(), [](Token const& a, Token const& b) { return a.start < b.start; });
    return out;
}

// Tells declarations from selectors by the brace depth alone: names before a colon and hex colours
// are coloured only inside a block.
std::vector<Token> css(std::string_view text)
{
    std::vector<Token> out;
    int depth = 0;
    std::size_t i = 0, n = text.size();
    auto run_from = [&](std::size_t j) {
        while (j < n && is_css_word(text[j]))
            ++j;
        return j;
    };
    while (i < n) {
        char c = text[i];
        auto rest = text.substr(i);
        if (rest.starts_with("/*")) {
            auto close = text.find("*/", i + 2);
            std::size_t end = close == std::string_view::npos ? n : close + 2;
            out.push_back({ i, end, Tok::Comment });
            i = end;
        } else if (c == '"' || c == '\'') {
            std::size_t end = string_end(text, i);
            out.push_back({ i, end, Tok::String });
            i = end;
        } else if ((c == '!' && rest.substr(1).starts_with("important")) || c == '@') {
            std::size_t end = run_from(i + 1);
            out.push_back({ i, end, Tok::Keyword });
            // Outside a block `#add` is an id selector although its letters are hex digits, hence
            // the depth test. Inside one, `#fff` is a number.
            i = end;
        } else if (c == '#' && depth > 0 && i + 1 < n && is_hex(text[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && is_alnum(text[j]))
                ++j;
            out.push_back({ i, j, Tok::Number });
            i = j;
        } else if ((is_digit(c) && (i == 0 || !is_css_word(text[i - 1])))
            || (c == '.' && i + 1 < n && is_digit(text[i + 1]))) {
            // The unit is part of the number, so `1.5em` and `50%` are one token each.
            std::size_t j = i;
            while (j < n && (is_alnum(text[j]) || text[j] == '.' || text[j] == '%'))
                ++j;
            out.push_back({ i, j, Tok::Number });
            i = j;
        } else if (is_alpha(c) || c == '_'
            || (c == '-' && i + 1 < n && (text[i + 1] == '-' || is_alpha(text[i + 1])))) {
            std::size_t j = run_from(i);
            std::size_t k = j;
            while (k < n && is_blank(text[k]))
                ++k;
            bool call = k < n && text[k] == '(';
            // A single colon marks a property; the doubled one in `a::before` does not. Blanks
            // before the colon are allowed, and names starting with `--` are coloured at any
            // depth.
            bool property = depth > 0 && k < n && text[k] == ':' && !(k + 1 < n && text[k + 1] == ':');
            if (call || property || rest.starts_with("--"))
                out.push_back({ i, j, Tok::Function });
            i = j;
        } else {
            if (c == '{')
                ++depth;
            else if (c == '}')
                depth = std::max(0, depth - 1);
            i = next_char(text, i);
        }
    }
    return out;
}

}
