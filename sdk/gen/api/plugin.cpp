/*
 * Sends plugin requests to fixed paths through frame::call; a change carries its details in the
 * JSON body, not in the path.
 */
#include <sdk/gen/api/plugin.hpp>

namespace velquin::api {

using frame::Route;

Async<List<types::InstalledPlugin>> PluginApi::installed() const
{
    return frame::call<List<types::InstalledPlugin>>(m_client, Route { Method::get, "/plugin/installed" });
}

Async<types::PluginSetEnabledResponse> PluginApi::set_enabled(types::PluginSetEnabledBody const& body) const
{
    // The empty braces stand for the path arguments, so the body still lands in the fourth
    // position.
    return frame::call<types::PluginSetEnabledResponse>(
        m_client, Route { Method::post, "/plugin/enable" }, {}, frame::json(body));
}

Async<types::PluginSetEnabledResponse> PluginApi::remove(types::PluginRemoveBody const& body) const
{
    return frame::call<types::PluginSetEnabledResponse>(
        m_client, Route { Method::post, "/plugin/remove" }, {}, frame::json(body));
}

}
