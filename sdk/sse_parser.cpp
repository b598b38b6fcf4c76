/*
 * Splits a byte stream into lines and gathers their fields into messages. `feed` keeps an
 * unfinished line in m_line between calls and passes finished ones to `line`, which stores fields
 * until a blank line sends them off. m_overlong lasts until the long line's LF, then m_broken
 * marks the event until its blank line. Chunks of one stream must go to one parser in order.
 */
#include <sdk/sse_parser.hpp>

#include <base/text.hpp>

#include <cstring>

namespace velquin::events {

std::vector<SseMessage> SseParser::feed(std::string_view chunk)
{
    std::vector<SseMessage> out;
    feed(chunk, out);
    return out;
}

void SseParser::feed(std::string_view chunk, std::vector<SseMessage>& out)
{
    // Only LF ends a line (a CR before it is dropped); a lone CR is content.
    while (!chunk.empty()) {
        auto const* nl = static_cast<char const*>(std::memchr(chunk.data(), '\n', chunk.size()));
        std::size_t n = nl ? static_cast<std::size_t>(nl - chunk.data()) : chunk.size();
        // Checked before appending, so m_line cannot pass line_limit. Swapping with an empty
        // string frees the buffer, which clear() need not do.
        if (!m_overlong && m_line.size() + n > line_limit) {
            m_overlong = true;
            std::string().swap(m_line);
        }
        if (!nl) {
            if (!m_overlong)
                m_line.append(chunk);
            return;
        }
        std::string_view piece = chunk.substr(0, n);
        chunk.remove_prefix(n + 1);
        if (m_overlong) {
            m_overlong = false;
            m_broken = true;
            continue;
        }
        if (m_line.empty()) {
            if (!piece.empty() && piece.back() == '\r')
                piece.remove_suffix(1);
            line(piece, out);
        } else {
            // The CR may have come with an earlier chunk: after "a\r", a chunk "\n" adds nothing
            // and the CR is the last byte of m_line.
            m_line.append(piece);
            if (m_line.back() == '\r')
                m_line.pop_back();
            std::string whole = std::move(m_line);
            m_line.clear();
            line(whole, out);
        }
    }
}

void SseParser::line(std::string_view bytes, std::vector<SseMessage>& out)
{
    if (bytes.empty()) {
        if (m_broken) {
            out.push_back({ {}, std::move(m_event), std::move(m_id), true });
            m_broken = false;
            std::string().swap(m_data);
            m_id.reset();
            m_data_seen = false;
        } else if (m_data_seen) {
            // A block without data sends nothing and loses its event name, but its id stays for
            // the next message.
            out.push_back({ std::move(m_data), std::move(m_event), std::move(m_id) });
            m_data.clear();
            m_id.reset();
            m_data_seen = false;
        }
        m_event.reset();
        return;
    }
    if (bytes.front() == ':')
        return;
    // Repaired only when it is not UTF-8 already: most lines are kept without a copy.
    std::string repaired;
    std::string_view text = bytes;
    if (!base::text::is_valid_utf8(bytes)) {
        repaired = base::text::lossy_utf8(bytes);
        text = repaired;
    }
    std::string_view name = text, value;
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
        name = text.substr(0, colon);
        value = text.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
    }
    if (name == "event") {
        m_event = std::string(value);
    } else if (name == "data") {
        if (m_broken)
            return;
        // The extra 1 is for the newline that joins data lines, as "a" and "b" become "a\nb".
        if (m_data.size() + value.size() + 1 > line_limit) {
            m_broken = true;
            std::string().swap(m_data);
            return;
        }
        if (m_data_seen)
            m_data += '\n';
        m_data.append(value);
        m_data_seen = true;
    } else if (name == "id") {
        if (value.find('\0') == std::string_view::npos)
            m_id = std::string(value);
    }
    // Every other field, "retry" included, is ignored: the server does not set our delays.
}

}
