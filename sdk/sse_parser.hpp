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

    bool operator==(SseMessage const&) const = default;
};

class SseParser {
public:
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
};

}
