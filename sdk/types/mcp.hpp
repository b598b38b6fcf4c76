/*
 * Holds the JSON shapes of an MCP server's status and toggle as plain values. A status with
 * nothing more to say is an empty struct, because its type alone carries the state; the others add
 * an error text or an attempt number. McpStatus holds one of them at a time, with Unknown as the
 * fallback.
 */
#pragma once

// MCP servers: the status of each, and a configured entry's on/off toggle.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <string>
#include <variant>

namespace velquin::types {

// An entry that only switches a configured server on or off.
struct McpToggle {
    bool enabled = false;
    bool operator==(McpToggle const&) const = default;
};
BASE_JSON_DECLARE(McpToggle);

// First alternative of McpStatus, so a default-constructed McpStatus holds this one.
struct McpStatusConnected {
    bool operator==(McpStatusConnected const&) const = default;
};
BASE_JSON_DECLARE(McpStatusConnected);

struct McpStatusDisabled {
    bool operator==(McpStatusDisabled const&) const = default;
};
BASE_JSON_DECLARE(McpStatusDisabled);

struct McpStatusFailed {
    // Must be a JSON string for this kind to be read: a missing error, or an error of 7, lands in
    // Unknown.
    std::string error;
    bool operator==(McpStatusFailed const&) const = default;
};
BASE_JSON_DECLARE(McpStatusFailed);

struct McpStatusNeedsAuth {
    bool operator==(McpStatusNeedsAuth const&) const = default;
};
BASE_JSON_DECLARE(McpStatusNeedsAuth);

struct McpStatusNeedsApproval {
    bool operator==(McpStatusNeedsApproval const&) const = default;
};
BASE_JSON_DECLARE(McpStatusNeedsApproval);

struct McpStatusNeedsClientRegistration {
    std::string error;
    bool operator==(McpStatusNeedsClientRegistration const&) const = default;
};
BASE_JSON_DECLARE(McpStatusNeedsClientRegistration);

struct McpStatusPending {
    // A double, so an attempt of 3 is written back as 3.0.
    double attempt = 0;
    bool operator==(McpStatusPending const&) const = default;
};
BASE_JSON_DECLARE(McpStatusPending);

// Told by "status"; any other shape is kept whole.
struct McpStatus
    : std::variant<McpStatusConnected, McpStatusDisabled, McpStatusFailed, McpStatusNeedsAuth,
          McpStatusNeedsApproval, McpStatusNeedsClientRegistration, McpStatusPending, base::json::Unknown> {
    using variant::variant;
};
BASE_JSON_DECLARE(McpStatus);

}
