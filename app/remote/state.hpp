#pragma once

// The remote-control records and their rules: the paired devices, this desktop's status and a
// fresh pairing offer, as the answers of the devices, pairing and revoke jobs leave them.

#include <api/remote.hpp>

#include <base/error.hpp>
#include <base/json/value.hpp>

#include <expected>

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
    // The trimmed name, else the id; " (this desktop)" after it on this desktop's row.
    std::string label() const;
    // "Revoked", "Last seen {relative time}" or "Never connected".
    std::string detail(double now_ms) const;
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
    // This desktop's device id, from the first devices answer; the loads' counter.
    std::optional<std::string> device_id;
    std::uint64_t generation = 0;
    // The last revoke that did not go through, shown under the status line: this desktop's own
    // pairing is not touched by it. Cleared by the next devices answer or revoke.
    std::optional<std::string> revoke_error;

    // The status line: "Loading…" while nothing is known yet, else the message.
    std::string label() const;
    // A devices answer; one for an older load than the latest is dropped.
    void loaded(std::uint64_t generation, std::string device_id,
        base::Expected<std::vector<qvx_api::RemoteDevice>> const&);
    // A pairing answer; true when it paired.
    bool paired(base::Expected<qvx_api::RemoteEnrollment> const&);
    // A revoke answer: the engine said it revoked the device (its row marked at `now_ms` unless it
    // was already), it said it did not, or the call failed (`revoke_error`; the status and its
    // message stay). True when the devices are read again.
    bool revoked(std::string const& id, base::Expected<bool> const&, double now_ms);
    bool operator==(RemoteState const&) const = default;
};

void json_write(RemoteState const&, base::json::Value&);

}
