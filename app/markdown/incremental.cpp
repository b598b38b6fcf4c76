#include <app/markdown/incremental.hpp>

#include <algorithm>
#include <cstring>

namespace markdown {

namespace {

    bool is_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\v' || c == '\f';
    }
    bool is_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    std::string_view trim_start(std::string_view s)
    {
        while (!s.empty() && is_space(s.front()))
            s.remove_prefix(1);
        return s;
    }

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

    bool marks_whole(std::string_view text)
    {
        return text.find("]:") != std::string_view::npos || text.starts_with('<')
            || text.find("\n<") != std::string_view::npos;
    }

}

std::size_t block_boundary(std::string_view text, std::size_t from)
{
    // At a boundary the scan's state is always the same (no fence, a non-blank line, no container),
    // so scanning from the last boundary finds what a scan from the first byte finds.
    std::string_view fence;
    bool prev_blank = false;
    bool container = false;
    std::size_t candidate = from;
    for (std::size_t o = from; o < text.size();) {
        auto nl = text.find('\n', o);
        bool complete = nl != std::string_view::npos;
        std::size_t next = complete ? nl + 1 : text.size();
        auto line = text.substr(o, next - o);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        std::size_t at = o;
        o = next;
        if (!fence.empty()) {
            auto t = trim_start(line);
            if (t.size() >= 3 && t.substr(0, 3) == fence) {
                std::size_t run = 0;
                while (run < t.size() && t[run] == fence[0])
                    ++run;
                if (trim_start(t.substr(run)).empty())
                    fence = {};
            }
            prev_blank = false;
            continue;
        }
        auto t = trim_start(line);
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
            if (complete)
                candidate = at;
            container = false;
        } else {
            container = (!prev_blank && container) || quote_or_table;
        }
        if (t.size() >= 3 && (t.starts_with("```") || t.starts_with("~~~")))
            fence = t.substr(0, 3);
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
    // An append, the common case, is checked for the markers only where it added bytes (and the
    // one before, for a pair split by the append); anything else is checked whole.
    bool extends = text.size() > m_text.size() && std::memcmp(text.data(), m_text.data(), m_text.size()) == 0;
    if (extends) {
        std::size_t from = m_text.empty() ? 0 : m_text.size() - 1;
        m_whole = m_whole || marks_whole(text.substr(from)) || text.starts_with('<');
    } else {
        m_whole = marks_whole(text);
    }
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
