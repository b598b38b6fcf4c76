/*
 * Maps enrolling, listing and revoking devices to one frame::call each, and the template argument
 * sets the type the caller gets back.
 */
#include <sdk/gen/api/remote_bridge.hpp>

namespace velquin::api {

using frame::Route;

Async<types::RemoteBridgeEnrollment> RemoteBridgeApi::enroll(types::RemoteBridgeEnrollBody const& body) const
{
    return frame::call<types::RemoteBridgeEnrollment>(
        m_client, Route { Method::post, "/remote-bridge/enroll" }, {}, frame::json(body));
}

Async<List<types::RemoteBridgeDevice>> RemoteBridgeApi::devices() const
{
    return frame::call<List<types::RemoteBridgeDevice>>(
        m_client, Route { Method::get, "/remote-bridge/devices" });
}

Async<types::RemoteBridgeRevokeResponse> RemoteBridgeApi::revoke(std::string_view device_id) const
{
    // The id sits inside the path, so "d1" posts to /remote-bridge/devices/d1/revoke, with no
    // body.
    return frame::call<types::RemoteBridgeRevokeResponse>(
        m_client, Route { Method::post, "/remote-bridge/devices/{}/revoke" }, { device_id });
}

}
