#pragma once

// The remote-control state as the view model holds it; the remote feature fills it.

#include <base/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace remote {

struct Device {
    std::string id;
    std::optional<std::string> name;
    double created_at = 0; // ms since 1970
    std::optional<double> last_seen_at;
    std::optional<double> revoked_at;
    bool this_device = false;
    bool operator==(Device const&) const = default;
};

struct Pairing {
    std::string device_id;
    std::string path;
    std::int64_t protocol = 0;
    double expires_at = 0;
    std::string token; // copied on request, never drawn nor written to the snapshot
    bool operator==(Pairing const&) const = default;
};

struct RemoteState {
    std::string status = "signed_out"; // "signed_out", "enrolled" or "error"
    std::optional<std::string> message;
    std::vector<Device> devices;
    bool open = false;
    bool loading = false;
    std::optional<Pairing> pairing;
    bool operator==(RemoteState const&) const = default;
};

void json_write(RemoteState const&, base::json::Value&);

}
