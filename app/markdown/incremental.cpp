#include <app/markdown/incremental.hpp>

#include <algorithm>
#include <cstring>
#include <optional>

namespace markdown {

namespace {

    // The parser's own white space: a line of only these is blank, and they alone indent.
    bool is_space(char c)
    {
        return c == ' ' || c == '\t';
    }
    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    // Where a line's text starts, and at which column (tabs stop every four).
    struct Indent {
        std::size_t bytes = 0;
        std::size_t columns = 0;
    };
    Indent indent_of(std::string_view line, std::size_t column = 0)
    {
        Indent in { 0, column };
        for (; in.bytes < line.size() && is_space(line[in.bytes]); ++in.bytes)
            in.columns = line[in.bytes] == '\t' ? in.columns + 4 - in.columns % 4 : in.columns + 1;
        in.columns -= column;
        return in;
    }

    // A list item's marker: its kind ("-", "*", "+", "." or ")") and the column its text starts at.
    struct Marker {
        char kind = 0;
        std::size_t content = 0;
    };
    std::optional<Marker> list_marker(std::string_view line, Indent in)
    {
        auto t = line.substr(in.bytes);
        std::size_t width = 0;
        char kind = 0;
        if (!t.empty() && (t[0] == '-' || t[0] == '*' || t[0] == '+')) {
            kind = t[0];
            width = 1;
        } else {
            while (width < t.size() && width < 10 && is_digit(t[width]))
                ++width;
            if (width == 0 || width == 10 || width == t.size() || (t[width] != '.' && t[width] != ')'))
                return std::nullopt;
            kind = t[width++];
        }
        if (width < t.size() && !is_space(t[width]))
            return std::nullopt;
        std::size_t at = in.columns + width;
        auto after = indent_of(t.substr(width), at);
        bool empty = width + after.bytes == t.size();
        // Five columns or more of white space make indented code of one column's offset.
        return Marker { kind, at + (empty || after.columns > 4 ? 1 : after.columns) };
    }

    // Three or more of one of "-", "*", "_", with only white space between.
    bool is_rule(std::string_view t)
    {
        if (t.empty() || (t[0] != '-' && t[0] != '*' && t[0] != '_'))
            return false;
        std::size_t n = 0;
        for (char c : t) {
            if (c == t[0])
                ++n;
            else if (!is_space(c))
                return false;
        }
        return n >= 3;
    }

    // A code fence's run, when the line's text opens or may close one.
    std::string_view fence_run(std::string_view t)
    {
        if (t.empty() || (t[0] != '`' && t[0] != '~'))
            return {};
        std::size_t n = 0;
        while (n < t.size() && t[n] == t[0])
            ++n;
        return n >= 3 ? t.substr(0, n) : std::string_view {};
    }

    // Any line that may be a list item, at any depth.
    bool is_list_item(std::string_view t)
    {
        if (t.empty())
            return false;
        if (t[0] == '-' || t[0] == '*' || t[0] == '+')
            return t.size() == 1 || t[1] == ' ' || t[1] == '\t';
        std::size_t d = 0;
        while (d < t.size() && is_digit(t[d]))
            ++d;
        if (d == 0 || d == t.size() || (t[d] != '.' && t[d] != ')'))
            return false;
        return d + 1 == t.size() || t[d + 1] == ' ' || t[d + 1] == '\t';
    }

    bool blank(std::string_view s)
    {
        return std::all_of(s.begin(), s.end(), is_space);
    }

    // "]:" (a link reference definition, which changes links before it) or a line that starts with
    // "<" after white space (an HTML block, some of which span blank lines; the parser lets one
    // indented by four columns or more interrupt a paragraph), in text[from, end) or in a line or
    // pair running into it.
    bool marks_whole(std::string_view text, std::size_t from)
    {
        std::size_t line = text.rfind('\n', from == 0 ? 0 : from - 1);
        line = from == 0 || line == std::string_view::npos ? 0 : line + 1;
        if (text.find("]:", from == 0 ? 0 : from - 1) != std::string_view::npos)
            return true;
        for (std::size_t o = line; o < text.size();) {
            std::size_t spaces = 0;
            while (o + spaces < text.size() && is_space(text[o + spaces]))
                ++spaces;
            if (o + spaces < text.size() && text[o + spaces] == '<')
                return true;
            auto nl = text.find('\n', o);
            if (nl == std::string_view::npos)
                break;
            o = nl + 1;
        }
        return false;
    }

}

std::size_t block_boundary(std::string_view text, std::size_t from)
{
    // At a boundary the scan's state is always the same (no fence, no list, no table, a non-blank
    // line, no container), so scanning from the last boundary finds what a scan from the first byte
    // finds.
    //
    // A fence spans blank lines only when it opens outside the containers: one inside a list item
    // or a quote ends with them, and a line that can be a boundary ends those. A fence line indented
    // by two or three columns may belong to an item: its column decides, and where the item's column
    // is not known for sure the scan gives no boundary after it.
    std::string_view fence; // the open fence's run
    std::optional<Marker> list; // the open item of a list outside containers
    bool list_known = true; // whether `list` surely holds the item's column
    bool table = false; // whether a table may be open: a line since the last blank one held "|"
    bool inner_fence = false; // whether a quote or a list item may hold an open fence
    bool prev_blank = false;
    bool container = false;
    std::size_t candidate = from;
    for (std::size_t o = from; o < text.size();) {
        auto end = text.find_first_of("\r\n", o);
        bool complete = end != std::string_view::npos;
        std::size_t next = !complete                                              ? text.size()
            : text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2
                                                                                  : end + 1;
        auto line = text.substr(o, (complete ? end : text.size()) - o);
        std::size_t at = o;
        o = next;
        auto in = indent_of(line);
        auto t = line.substr(in.bytes);
        if (!fence.empty()) {
            auto run = fence_run(t);
            if (in.columns <= 3 && run.size() >= fence.size() && run[0] == fence[0]
                && blank(t.substr(run.size())))
                fence = {};
            prev_blank = false;
            continue;
        }
        if (t.empty()) {
            prev_blank = true;
            table = false;
            continue;
        }
        // Whether the line surely lies outside the open item (an item's text is at column 2 or more).
        bool outside = !list || (list_known ? in.columns < list->content : in.columns <= 1);
        auto marker = in.columns <= 3 && !is_rule(t) ? list_marker(line, in) : std::nullopt;
        auto run = in.columns <= 3 ? fence_run(t) : std::string_view {};
        if (!run.empty() && run[0] == '`' && t.find('`', run.size()) != std::string_view::npos)
            run = {}; // a backtick fence's info holds no backtick: inline code
        // A table takes a fence line for a row; one of an item, its column unknown, may be the item's;
        // and the parser opens a fence even indented by four columns or more when it follows a
        // paragraph's line, where it would be the paragraph's text.
        // And a fence line outside may close one a quote or an item opened (the parser lets it), or
        // open a fence of its own.
        bool deep_fence = in.columns > 3 && (outside || !list_known) && !prev_blank && at != from
            && !fence_run(t).empty();
        if (deep_fence || (!run.empty() && (table || (outside ? inner_fence : !list_known))))
            return candidate;
        bool fence_text = t.find("```") != std::string_view::npos || t.find("~~~") != std::string_view::npos;
        if (fence_text && (run.empty() || !outside))
            inner_fence = true;
        else if (prev_blank && line[0] != ' ' && line[0] != '\t' && !marker && t[0] != '>')
            inner_fence = false; // quotes and lists end here
        table = table || t.find('|') != std::string_view::npos;
        if (outside && marker) {
            // A list after a blank line, or the next item of one, has its column for sure; one that
            // may instead continue a paragraph has not.
            bool sibling = list && list_known && list->kind == marker->kind;
            list_known = prev_blank || at == 0 || sibling;
            list = marker;
        } else if (outside && list) {
            if (prev_blank || !run.empty() || is_rule(t) || t[0] == '>')
                list.reset(), list_known = true;
            else
                list_known = false; // a lazy line, or one that ends the list
        }
        bool indented = line[0] == ' ' || line[0] == '\t';
        bool quote_or_table = t[0] == '>' || t[0] == '|';
        if (is_list_item(t)) {
            container = true;
        } else if (indented) {
            container = container || quote_or_table;
        } else if (prev_blank && at != 0 && !container && !quote_or_table) {
            if (complete)
                candidate = at;
            container = false;
        } else {
            container = (!prev_blank && container) || quote_or_table;
        }
        if (!run.empty() && outside)
            fence = run;
        prev_blank = false;
    }
    return candidate;
}
Blocks Incremental::parse_counted(std::string_view text)
{
    ++m_parses;
    return parse(text);
}

void Incremental::update(std::string_view text)
{
    if (text == m_text)
        return;
    // An append, the common case, is checked for the markers only in the lines it added to or
    // made; anything else is checked whole.
    bool extends = text.size() > m_text.size() && std::memcmp(text.data(), m_text.data(), m_text.size()) == 0;
    if (extends)
        m_whole = m_whole || marks_whole(text, m_text.size());
    else
        m_whole = marks_whole(text, 0);
    bool prefix_kept
        = extends || (text.size() >= m_offset && std::memcmp(text.data(), m_text.data(), m_offset) == 0);
    if (!prefix_kept || m_whole) {
        m_offset = 0;
        m_stable = std::make_shared<Blocks>();
    }
    if (!m_whole) {
        std::size_t candidate = block_boundary(text, m_offset);
        if (candidate > m_offset) {
            auto settled = parse_counted(text.substr(m_offset, candidate - m_offset));
            // Earlier readers of the list keep theirs; a list only this state holds grows in place.
            if (m_stable.use_count() > 1)
                m_stable = std::make_shared<Blocks>(*m_stable);
            std::move(settled.begin(), settled.end(), std::back_inserter(*m_stable));
            m_offset = candidate;
        }
    }
    m_tail = std::make_shared<Blocks>(parse_counted(text.substr(m_offset)));
    if (extends)
        m_text.append(text.substr(m_text.size()));
    else
        m_text.assign(text);
}

}
