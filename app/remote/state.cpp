/*
 * Folds the answers to device list, pairing and revoke requests into one RemoteState, and turns
 * that state into display text and JSON. loaded() replaces the device rows and derives this
 * desktop's status from them, paired() stores a fresh offer, and revoked() marks a row in place.
 * List and offer are tied: a list that does not show this desktop as active drops the offer. When
 * a request fails, the rows held so far stay.
 */
#include <app/model/grouping.hpp>
#include <app/model/json_write.hpp>
#include <app/model/text.hpp>
#include <app/remote/state.hpp>

#include <algorithm>
#include <cmath>
#include <compare>

namespace remote {

std::string Device::label() const
{
    auto trimmed = name ? std::string(model::trim(*name)) : std::string();
    auto shown = trimmed.empty() ? id : trimmed;
    return this_device ? shown + " (this desktop)" : shown;
}

std::string Device::detail(double now_ms) const
{
    if (revoked_at)
        return "Revoked";
    if (last_seen_at) {
        auto when = model::format_relative(*last_seen_at, now_ms);
        // Lowers only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
        // pass through unchanged.
        std::transform(when.begin(), when.end(), when.begin(),
            [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        return "Last seen " + when;
    }
    return "Never connected";
}

std::string RemoteState::label() const
{
    // During a refresh the earlier rows or message are still held, so the old sentence stays
    // instead of "Loading…".
    if (loading && devices.empty() && !message)
        return "Loading\u2026";
    return message.value_or("This desktop is not paired");
}

void RemoteState::loaded(
    std::uint64_t answered, std::string id, base::Expected<std::vector<qvx_api::RemoteDevice>> const& result)
{
    // Returns before touching `loading`, so a late answer cannot end the wait for the newer load.
    if (answered != generation)
        return;
    loading = false;
    revoke_error.reset();
    // Stored before the result is checked, so the id is known even when the list itself failed to
    // load.
    device_id = std::move(id);
    if (!result) {
        status = "error";
        message = result.error().text();
        return;
    }
    bool paired_here = false;
    std::vector<Device> rows;
    for (auto const& d : *result) {
        bool mine = d.id == *device_id;
        rows.push_back({ d.id, d.name, d.created_at, d.last_seen_at, d.revoked_at, mine });
        if (!mine)
            continue;
        if (d.revoked_at) {
            status = "signed_out";
            message = "This desktop's pairing was revoked";
        } else {
            status = "enrolled";
            message = "This desktop is paired for remote control";
            paired_here = true;
        }
    }
    // An empty list lands here too, so a status left from an earlier answer cannot outlive this
    // desktop's row.
    if (std::none_of(rows.begin(), rows.end(), [](Device const& d) { return d.this_device; })) {
        status = "signed_out";
        message = "This desktop is not paired";
    }
    // Active before revoked, this desktop first, then the latest activity first.
    std::stable_sort(rows.begin(), rows.end(), [](Device const& a, Device const& b) {
        if (a.revoked_at.has_value() != b.revoked_at.has_value())
            return !a.revoked_at.has_value();
        if (a.this_device != b.this_device)
            return a.this_device;
        // A device never seen counts from its creation: created at 500, it sorts before one last
        // seen at 400.
        double ta = a.last_seen_at.value_or(a.created_at);
        double tb = b.last_seen_at.value_or(b.created_at);
        // strong_order ranks even NaN, which a plain `>` would not, and std::stable_sort needs a
        // consistent ordering.
        return std::strong_order(ta, tb) == std::strong_ordering::greater;
    });
    devices = std::move(rows);
    if (!paired_here)
        pairing.reset();
}

bool RemoteState::paired(base::Expected<qvx_api::RemoteEnrollment> const& result)
{
    loading = false;
    if (!result) {
        status = "error";
        message = result.error().text();
        return false;
    }
    // Only the offer changes here; the status, message and rows wait for the next devices answer.
    pairing
        = Pairing { result->device_id, result->path, result->protocol, result->expires_at, result->token };
    return true;
}

bool RemoteState::revoked(std::string const& id, base::Expected<bool> const& result, double now_ms)
{
    loading = false;
    // Another device's revoke says nothing of this desktop's pairing: the status stays.
    if (!result) {
        revoke_error = result.error().text();
        return false;
    }
    if (!*result) {
        revoke_error = "the server did not revoke " + id;
        return false;
    }
    revoke_error.reset();
    // A row already revoked keeps its earlier time, and an id with no row still counts as success.
    for (auto& d : devices)
        if (d.id == id && !d.revoked_at)
            d.revoked_at = now_ms;
    return true;
}

void json_write(RemoteState const& in, base::json::Value& out)
{
    using model::num;
    using model::opt;
    auto& o = out.emplace_object();
    o.emplace("status", in.status);
    o["message"] = opt(in.message);
    auto& devices = o["devices"].emplace_array();
    for (auto const& d : in.devices) {
        base::json::Object device;
        device.emplace("id", d.id);
        device["name"] = opt(d.name);
        device["createdAt"] = num(d.created_at);
        device["lastSeenAt"] = opt(d.last_seen_at);
        device["revokedAt"] = opt(d.revoked_at);
        device.emplace("thisDevice", d.this_device);
        devices.push_back(std::move(device));
    }
    o.emplace("open", in.open);
    o.emplace("loading", in.loading);
    // The "pairing" key is written either way, as null without an offer.
    if (in.pairing)
        o["pairing"]
            = base::json::Object { { "deviceId", in.pairing->device_id }, { "path", in.pairing->path },
                  { "protocol", in.pairing->protocol }, { "expiresAt", num(in.pairing->expires_at) } };
    else
        o["pairing"] = nullptr;
}

}
