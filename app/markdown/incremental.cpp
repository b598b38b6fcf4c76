#include <app/markdown/incremental.hpp>

#include <algorithm>
#include <cstring>
#include <optional>

namespace markdown {

namespace {

    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    // Leading white space of a line, and the column its text starts at (tabs stop every four; a lone
    // carriage return, a line end to the parser, starts the count again).
    struct Indent {
        std::size_t bytes = 0;
        std::size_t columns = 0;
    };
    Indent indent_of(std::string_view line)
    {
        Indent in;
        for (; in.bytes < line.size(); ++in.bytes) {
            char c = line[in.bytes];
            if (c == ' ')
                ++in.columns;
            else if (c == '\t')
                in.columns += 4 - in.columns % 4;
            else if (c == '\r')
                in.columns = 0;
            else
                break;
        }
        return in;
    }

    // "-", "*" or "+" alone or before a space or tab; or digits, then "." or ")" alone or before one.
    bool is_list_item(std::string_view t)
    {
        if (t.empty())
            return false;
        std::size_t after = 1;
        if (t[0] != '-' && t[0] != '*' && t[0] != '+') {
            std::size_t d = 0;
            while (d < t.size() && is_digit(t[d]))
                ++d;
            if (d == 0 || d == t.size() || (t[d] != '.' && t[d] != ')'))
                return false;
            after = d + 1;
        }
        return after == t.size() || t[after] == ' ' || t[after] == '\t';
    }

    // An open code fence: its character, how long its run was, and how far its line was indented.
    struct Fence {
        char c = 0;
        std::size_t run = 0;
        std::size_t columns = 0;
    };

    std::size_t run_of(std::string_view t, char c)
    {
        std::size_t n = 0;
        while (n < t.size() && t[n] == c)
            ++n;
        return n;
    }

    // "]:" (a link reference definition, which changes links before it), or "<" at the start of the
    // text or of a line (an HTML block, some of which span blank lines): in text[from, end) or in a pair
    // running into it.
    bool marks_whole(std::string_view text, std::size_t from)
    {
        if (text.starts_with('<'))
            return true;
        auto at = from == 0 ? 0 : from - 1;
        return text.find("]:", at) != std::string_view::npos
            || text.find("\n<", at) != std::string_view::npos;
    }

    // The line at `o` without its line break; `next` is where the one after starts, `complete`
    // whether a break ends it.
    std::string_view line_at(std::string_view text, std::size_t o, std::size_t& next, bool& complete)
    {
        auto nl = text.find('\n', o);
        complete = nl != std::string_view::npos;
        next = complete ? nl + 1 : text.size();
        auto line = text.substr(o, next - o);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        return line;
    }

    // A fence is closed by a run of its character at least as long as its own, with nothing after
    // it and not indented past where a fence could stand: a shorter run or another character is the
    // code's text.
    bool closes(Fence const& fence, std::string_view t, std::size_t columns)
    {
        std::size_t n = run_of(t, fence.c);
        return n >= 3 && n >= fence.run && indent_of(t.substr(n)).bytes == t.size() - n
            && columns <= std::max<std::size_t>(3, fence.columns);
    }

    bool same_blocks(Blocks const& whole, Blocks const& head, Blocks const& rest)
    {
        return whole.size() == head.size() + rest.size()
            && std::equal(head.begin(), head.end(), whole.begin())
            && std::equal(rest.begin(), rest.end(), whole.begin() + std::ptrdiff_t(head.size()));
    }

}

std::size_t block_boundary(std::string_view text, std::size_t from)
{
    // At a boundary the state before its line is always the same (no fence, a blank line, no
    // container), and the boundary's own line leaves it as a scan from the first byte would, so
    // scanning from the last boundary finds what a scan of the whole text finds; only fence lines
    // are judged from `from` on.
    std::optional<Fence> fence;
    // Whether a fence's run has stood in a line since `from`: the scan may then take a fence line
    // for an opening the parser takes for a closing, and the text split there can parse the same
    // until the next line shows otherwise, so a fence line is a boundary only before any such.
    bool fence_seen = false;
    bool prev_blank = false;
    bool container = false;
    std::size_t candidate = from;
    for (std::size_t o = from; o < text.size();) {
        bool complete = false;
        std::size_t next = o;
        auto line = line_at(text, o, next, complete);
        std::size_t at = o;
        o = next;
        auto in = indent_of(line);
        auto t = line.substr(in.bytes);
        bool fence_line = t.starts_with("```") || t.starts_with("~~~");
        bool seen_before = fence_seen;
        fence_seen = fence_seen || line.find("```") != std::string_view::npos
            || line.find("~~~") != std::string_view::npos;
        if (fence) {
            if (closes(*fence, t, in.columns))
                fence.reset();
            prev_blank = false;
            continue;
        }
        if (t.empty()) {
            prev_blank = true;
            continue;
        }
        bool indented = line[0] == ' ' || line[0] == '\t';
        bool quote_or_table = t[0] == '>' || t[0] == '|';
        if (is_list_item(t)) {
            container = true;
        } else if (indented) {
            container = container || quote_or_table;
        } else if (prev_blank && at != 0 && !container && !quote_or_table) {
            if (complete && !(fence_line && seen_before))
                candidate = at;
            container = false;
        } else {
            container = (!prev_blank && container) || quote_or_table;
        }
        // Any line that begins with a fence's run, however indented, is taken for one.
        if (fence_line)
            fence = Fence { t[0], run_of(t, t[0]), in.columns };
        prev_blank = false;
    }
    return candidate;
}

Blocks Incremental::parse_counted(std::string_view text, std::size_t at)
{
    ++m_parses;
    // md4c 0.4.8 reads its last line record as a block where a list item begins with two blank
    // lines, so how it parses such a list turns on the low byte of the lines' offsets: a stretch is
    // parsed behind blank lines that give its lines their offsets in the whole text, modulo 256.
    if (at % 256 == 0)
        return parse(text);
    std::string padded(at % 256, '\n');
    padded.append(text);
    return parse(padded);
}

bool Incremental::update(std::string_view text)
{
    if (text == m_text)
        return true;
    // An append, the common case, is checked for the markers only where it added to the text;
    // anything else is checked whole.
    bool extends = text.size() > m_text.size() && std::memcmp(text.data(), m_text.data(), m_text.size()) == 0;
    m_whole = extends ? m_whole || marks_whole(text, m_text.size()) : marks_whole(text, 0);
    if (!extends)
        m_refused = 0;
    bool prefix_kept
        = extends || (text.size() >= m_offset && std::memcmp(text.data(), m_text.data(), m_offset) == 0);
    if (!prefix_kept || m_whole) {
        m_offset = 0;
        m_refused = 0;
        m_stable = std::make_shared<Blocks>();
    }
    std::optional<Blocks> tail;
    std::size_t candidate = m_whole ? m_offset : block_boundary(text, m_offset);
    if (candidate > m_offset && candidate != m_refused) {
        // The scan only proposes: the stretch settles when the text from the stable offset parses the
        // same whole as split there (a fence or an HTML block the scan does not see as the parser
        // does goes on past the line). Nothing after a complete line can change how the parser
        // split the text before it, so what holds now holds for every append.
        auto rest = parse_counted(text.substr(m_offset), m_offset);
        auto settled = parse_counted(text.substr(m_offset, candidate - m_offset), m_offset);
        auto after = parse_counted(text.substr(candidate), candidate);
        if (same_blocks(rest, settled, after)) {
            // Earlier readers of the list keep theirs; a list only this state holds grows in place.
            if (m_stable.use_count() > 1)
                m_stable = std::make_shared<Blocks>(*m_stable);
            std::move(settled.begin(), settled.end(), std::back_inserter(*m_stable));
            m_offset = candidate;
            tail = std::move(after);
        } else {
            m_refused = candidate;
            tail = std::move(rest);
        }
    }
    m_tail
        = std::make_shared<Blocks>(tail ? std::move(*tail) : parse_counted(text.substr(m_offset), m_offset));
    if (extends)
        m_text.append(text.substr(m_text.size()));
    else
        m_text.assign(text);
    return extends;
}

}
