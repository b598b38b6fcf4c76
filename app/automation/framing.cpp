/*
 * Cuts a byte stream into lines, keeping one unfinished line and a skip flag between calls. Each
 * pass of the feed loop handles one newline-bounded piece, and finish hands out what is left at
 * the end of the stream.
 */
#include <app/automation/framing.hpp>

namespace automation {

namespace {

    Line complete(std::string&& text)
    {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        return Line { std::move(text), false };
    }

}

void LineReader::feed(std::string_view bytes, std::vector<Line>& out)
{
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        auto piece = bytes.substr(0, end);
        if (m_skipping) {
            if (end != std::string_view::npos)
                m_skipping = false;
        } else if (m_pending.size() + piece.size() > m_cap) {
            // The check counts a "\r" too and runs before the append, so the pending text never
            // grows past the cap.
            out.push_back(Line { {}, true });
            m_skipping = end == std::string_view::npos;
            // The cap's worth of capacity goes back at once rather than staying with the connection.
            std::string().swap(m_pending);
        } else {
            m_pending.append(piece);
            if (end != std::string_view::npos) {
                out.push_back(complete(std::move(m_pending)));
                std::string().swap(m_pending);
            }
        }
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
}

std::optional<Line> LineReader::finish()
{
    // A line being skipped was already reported as too long.
    if (m_skipping || m_pending.empty())
        return std::nullopt;
    auto line = complete(std::move(m_pending));
    std::string().swap(m_pending);
    return line;
}

}
