#pragma once

// What the messages of features that land later carry: only the few fields a message needs, so that
// the message type is whole from the start. Each feature replaces its record with its own when it
// lands.

#include <app/core/reply.hpp>

#include <base/channel.hpp>
#include <base/json/value.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pictures {
// One decoded picture and the key it was asked for under.
struct Decoded {
    std::string key;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};
}

namespace browser {
// The answer to one of the agent's browser-tool calls: its output or an error text.
using ToolReply = base::Sender<std::expected<base::json::Value, std::string>>;
// A page fetched and shown as text.
struct Page {
    std::string url;
    std::string title;
    std::string text;
};
}

namespace git {
// A finished git request (app/changes/git.hpp).
struct Done;
}

namespace dictation {
// A running capture; owned by the dictation feature.
struct Recording;
}

namespace webview {
// One event of the embedded web view.
struct Event {
    std::string kind;
    base::json::Value data;
};
}

namespace media {
// One picture to show: its encoded bytes and format, and its natural size when known (0 when not).
struct Page {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
    std::string format;
};
}

namespace remote {
struct RemoteMsg {
    base::json::Value answer;
};
}

namespace providers {
struct ProvidersMsg {
    base::json::Value answer;
};
}

namespace update {
struct Event {
    base::json::Value data;
};
}
