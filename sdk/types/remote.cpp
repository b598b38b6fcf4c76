/*
 * Ties the fields of the remote records to their JSON keys, one table a record. The enroll body
 * holds the device record as a nested object, so both need a table. Required keys must be present
 * on reading; optional ones may be missing or null and are left out on writing while unset.
 */
#include <sdk/types/remote.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

// The order of keys in a table matters twice: for writing, and for reading an array by position.
// For RemoteBridgeEnrollment, ["t","d",1,"/p",5.5] gives token t, device d, protocol 1, path /p
// and expiry 5.5, so moving a line changes which element fills which field.
BASE_JSON_RECORD(RemoteBridgeEnrollBodyDevice, "RemoteBridgeEnrollBodyDevice", json::short_array_tells_place,
    json::key("id", &RemoteBridgeEnrollBodyDevice::id, json::optional),
    json::key("name", &RemoteBridgeEnrollBodyDevice::name, json::optional))

BASE_JSON_RECORD(RemoteBridgeEnrollBody, "RemoteBridgeEnrollBody", json::short_array_tells_place,
    json::key("device", &RemoteBridgeEnrollBody::device, json::optional),
    json::key("sessionID", &RemoteBridgeEnrollBody::session_id, json::optional))

BASE_JSON_RECORD(RemoteBridgeEnrollment, "RemoteBridgeEnrollment", json::short_array_tells_place,
    json::key("token", &RemoteBridgeEnrollment::token, json::required),
    json::key("deviceID", &RemoteBridgeEnrollment::device_id, json::required),
    json::key("protocol", &RemoteBridgeEnrollment::protocol, json::required),
    json::key("path", &RemoteBridgeEnrollment::path, json::required),
    json::key("expiresAt", &RemoteBridgeEnrollment::expires_at, json::required))

BASE_JSON_RECORD(RemoteBridgeDevice, "RemoteBridgeDevice", json::short_array_tells_place,
    json::key("id", &RemoteBridgeDevice::id, json::required),
    json::key("name", &RemoteBridgeDevice::name, json::optional),
    json::key("createdAt", &RemoteBridgeDevice::created_at, json::required),
    json::key("lastSeenAt", &RemoteBridgeDevice::last_seen_at, json::optional),
    json::key("revokedAt", &RemoteBridgeDevice::revoked_at, json::optional))

BASE_JSON_RECORD(RemoteBridgeRevokeResponse, "RemoteBridgeRevokeResponse", json::short_array_tells_place,
    json::key("revoked", &RemoteBridgeRevokeResponse::revoked, json::required))

}
