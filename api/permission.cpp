/*
 * Maps a pending permission request to and from JSON through one table of keys, with a list form
 * for several requests.
 */
#include <api/permission.hpp>
#include <api/record.hpp>

namespace qvx_api {

using base::json::defaulted;
using base::json::key;
using base::json::optional;
using base::json::required;

// Key order is also the order of the array form: ["p","s"] fills id and session_id, so moving a
// key changes which field an element lands in.
QVX_API_RECORD(PermissionRequest, "qvx_api::PermissionRequest", key("id", &PermissionRequest::id, required),
    key("sessionID", &PermissionRequest::session_id, required),
    key("permission", &PermissionRequest::permission, defaulted),
    key("patterns", &PermissionRequest::patterns, defaulted),
    key("metadata", &PermissionRequest::metadata, defaulted),
    key("always", &PermissionRequest::always, defaulted), key("tool", &PermissionRequest::tool, optional))
QVX_API_LIST(PermissionRequest, "qvx_api::PermissionRequest")

}
