#pragma once

// The application's record of one engine session, with its times and revert marker.
// Only ever read; the engine's larger record never leaves this layer.

#include <api/permission_mode.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <optional>
#include <string>

namespace qvx_api {

// Milliseconds since 1970-01-01 UTC.
struct SessionTime {
    double created = 0;
    double updated = 0;
    bool operator==(SessionTime const&) const = default;
};
BASE_JSON_DECLARE(SessionTime);

struct SessionRevert {
    std::string message_id;
    std::optional<std::string> part_id;
    bool operator==(SessionRevert const&) const = default;
};
BASE_JSON_DECLARE(SessionRevert);

struct Session {
    std::string id;
    std::string title;
    std::string directory;
    std::optional<std::string> parent_id;
    SessionTime time;
    std::optional<PermissionMode> permission_mode; // empty: unknown
    std::optional<SessionRevert> revert;
    bool operator==(Session const&) const = default;
};
BASE_JSON_DECLARE(Session);

}
