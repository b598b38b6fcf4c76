#pragma once

// The server-sent events push parser: feed it body chunks cut anywhere, it hands back
// each finished event in order and keeps the unfinished line and block.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquin::events {

struct SseMessage {
    std::string data;
    std::optional<std::string> event;
    std::optional<std::string> id;
    // Its data passed the parser's limit and was dropped: `data` is empty.
    bool oversized = false;

    bool operator==(SseMessage const&) const = default;
};

class SseParser {
public:
    // The longest line, and the most data of one event, kept: past it the line's bytes are
    // dropped as they come and its event is dispatched `oversized`, without its data, so a peer
    // cannot grow our memory without bound.
    static constexpr std::size_t line_limit = std::size_t(64) << 20;

    // Appends the messages this chunk finishes to `out`.
    void feed(std::string_view chunk, std::vector<SseMessage>& out);
    std::vector<SseMessage> feed(std::string_view chunk);
    void reset() { *this = SseParser {}; }

private:
    void line(std::string_view, std::vector<SseMessage>& out);

    std::string m_line;
    std::string m_data;
    std::optional<std::string> m_event;
    std::optional<std::string> m_id;
    bool m_data_seen = false;
    bool m_overlong = false; // the current line passed the limit: its bytes are skipped
    bool m_broken = false; // the current event lost a line: it is not dispatched
};

}
