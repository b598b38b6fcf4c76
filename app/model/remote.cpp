/*
 * Writes the remote-control state as one JSON object with its devices and its pairing. The
 * pairing's token is left out on purpose, since the snapshot must not carry it; a field added to
 * the pairing appears only once it is named here.
 */
#include <app/model/json_write.hpp>
#include <app/model/remote.hpp>

namespace remote {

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
    // The key is written in both cases, as null without a pairing, so readers find it either way.
    if (in.pairing)
        o["pairing"]
            = base::json::Object { { "deviceId", in.pairing->device_id }, { "path", in.pairing->path },
                  { "protocol", in.pairing->protocol }, { "expiresAt", num(in.pairing->expires_at) } };
    else
        o["pairing"] = nullptr;
}

}
