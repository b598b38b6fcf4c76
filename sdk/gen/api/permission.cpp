/*
 * Turns each method into one frame::call on the client inherited from Group; reply puts the
 * request id in the path and its answer in a JSON body.
 */
#include <sdk/gen/api/permission.hpp>

namespace velquin::api {

using frame::Route;

Async<List<types::PermissionRequest>> PermissionApi::list() const
{
    return frame::call<List<types::PermissionRequest>>(m_client, Route { Method::get, "/permission" });
}

Async<bool> PermissionApi::reply(std::string_view id, types::PermissionReplyBody const& body) const
{
    return frame::call<bool>(
        m_client, Route { Method::post, "/permission/{}/reply" }, { id }, frame::json(body));
}

}
