#pragma once

// The state of each MCP server the engine knows, and the plugins installed in it.
// Read only.

#include <api/json.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <optional>
#include <string>
#include <variant>

namespace qvx_api {

namespace mcp {
    struct Connected {
        bool operator==(Connected const&) const = default;
    };
    struct Disabled {
        bool operator==(Disabled const&) const = default;
    };
    struct Failed {
        std::string error;
        bool operator==(Failed const&) const = default;
    };
    struct NeedsAuth {
        bool operator==(NeedsAuth const&) const = default;
    };
    struct NeedsApproval {
        bool operator==(NeedsApproval const&) const = default;
    };
    struct NeedsClientRegistration {
        std::string error;
        bool operator==(NeedsClientRegistration const&) const = default;
    };
    struct Pending {
        bool operator==(Pending const&) const = default;
    };
    // Any other status word; the word itself is not kept.
    struct Other {
        bool operator==(Other const&) const = default;
    };
}

// Tagged by "status"; an unknown word is Other, never a failure.
struct McpStatus : std::variant<mcp::Connected, mcp::Disabled, mcp::Failed, mcp::NeedsAuth,
                       mcp::NeedsApproval, mcp::NeedsClientRegistration, mcp::Pending, mcp::Other> {
    using variant::variant;
};
BASE_JSON_DECLARE(McpStatus);

// By server name, in byte order; the reply's order is not kept.
using McpStatusMap = SortedMap<McpStatus>;

struct InstalledPlugin {
    std::string name;
    std::optional<std::string> version;
    std::optional<std::string> description;
    std::optional<std::string> author;
    std::string root;
    bool enabled = false;
    std::optional<std::string> source;
    SortedMap<Count> components; // how many of each kind the plugin brings
    bool operator==(InstalledPlugin const&) const = default;
};
BASE_JSON_DECLARE(InstalledPlugin);

}
