/*
 * Holds plain value records that compare field by field and convert to and from JSON through their
 * tables. A std::optional field stands for a key that may be absent; a plain field is one the
 * tables demand, and its default serves a record built in code.
 */
#pragma once

// Remote control: pairing a device, the paired devices, revoking one. Times are
// milliseconds since the epoch.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace velquin::types {

struct RemoteBridgeEnrollBodyDevice {
    std::optional<std::string> id;
    std::optional<std::string> name;
    bool operator==(RemoteBridgeEnrollBodyDevice const&) const = default;
};
BASE_JSON_DECLARE(RemoteBridgeEnrollBodyDevice);

struct RemoteBridgeEnrollBody {
    // Unset leaves the key out, while a set but empty device is written as "device":{}.
    std::optional<RemoteBridgeEnrollBodyDevice> device;
    std::optional<std::string> session_id;
    bool operator==(RemoteBridgeEnrollBody const&) const = default;
};
BASE_JSON_DECLARE(RemoteBridgeEnrollBody);

struct RemoteBridgeEnrollment {
    std::string token;
    std::string device_id;
    // An integer: JSON 1 is read, but 1.0 and "1" are refused.
    std::int64_t protocol = 0;
    std::string path;
    double expires_at = 0;
    bool operator==(RemoteBridgeEnrollment const&) const = default;
};
BASE_JSON_DECLARE(RemoteBridgeEnrollment);

struct RemoteBridgeDevice {
    std::string id;
    std::optional<std::string> name;
    double created_at = 0;
    // Null and a missing key both read as unset, so the two can't be told apart afterwards.
    std::optional<double> last_seen_at;
    std::optional<double> revoked_at;
    bool operator==(RemoteBridgeDevice const&) const = default;
};
BASE_JSON_DECLARE(RemoteBridgeDevice);

struct RemoteBridgeRevokeResponse {
    bool revoked = false;
    bool operator==(RemoteBridgeRevokeResponse const&) const = default;
};
BASE_JSON_DECLARE(RemoteBridgeRevokeResponse);

}
