/*
 * Holds the tables that turn JSON into paired devices and pairing offers and back, and registers
 * them, with the device list and the engine's worktree record, for lookup by name.
 */
#include <api/record.hpp>
#include <api/remote.hpp>

namespace qvx_api {

using base::json::defaulted;
using base::json::key;
using base::json::optional;
using base::json::required;

// Key order matters: a device may also arrive as an array, read by position, so ["d"] sets id
// alone. An absent createdAt stays 0, but a null one is an error; a null lastSeenAt reads as
// absent.
QVX_API_RECORD(RemoteDevice, "qvx_api::RemoteDevice", key("id", &RemoteDevice::id, required),
    key("name", &RemoteDevice::name, optional), key("createdAt", &RemoteDevice::created_at, defaulted),
    key("lastSeenAt", &RemoteDevice::last_seen_at, optional),
    key("revokedAt", &RemoteDevice::revoked_at, optional))
QVX_API_LIST(RemoteDevice, "qvx_api::RemoteDevice")

QVX_API_RECORD(RemoteEnrollment, "qvx_api::RemoteEnrollment",
    key("token", &RemoteEnrollment::token, required), key("deviceID", &RemoteEnrollment::device_id, required),
    key("protocol", &RemoteEnrollment::protocol, required), key("path", &RemoteEnrollment::path, required),
    key("expiresAt", &RemoteEnrollment::expires_at, required))

// Readable under the application's name as well.
BASE_JSON_REGISTER(Worktree, "qvx_api::Worktree")

}
