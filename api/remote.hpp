#pragma once

// Remote control and worktrees: a paired device, the pairing offer this desktop gets,
// and a new worktree. Read only; times are milliseconds since 1970-01-01 UTC.

#include <sdk/types/project.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qvx_api {

struct RemoteDevice {
    std::string id;
    std::optional<std::string> name;
    double created_at = 0;
    std::optional<double> last_seen_at;
    std::optional<double> revoked_at; // present: revoked
    bool operator==(RemoteDevice const&) const = default;
};
BASE_JSON_DECLARE(RemoteDevice);

struct RemoteEnrollment {
    std::string token; // a credential: handed on inside the record, never printed
    std::string device_id;
    std::int64_t protocol = 0;
    std::string path;
    double expires_at = 0;
    bool operator==(RemoteEnrollment const&) const = default;
};
BASE_JSON_DECLARE(RemoteEnrollment);

// The engine's own record: its fields and reading rules are the application's too.
using Worktree = velquin::types::Worktree;

}
