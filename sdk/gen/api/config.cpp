/*
 * Reads the configuration and its providers with two separate GETs, neither of which takes
 * arguments or sends a body.
 */
#include <sdk/gen/api/config.hpp>

namespace velquin::api {

using frame::Route;

Async<types::Config> ConfigApi::get() const
{
    return frame::call<types::Config>(m_client, Route { Method::get, "/config" });
}

Async<types::ConfigProvidersResponse> ConfigApi::providers() const
{
    return frame::call<types::ConfigProvidersResponse>(m_client, Route { Method::get, "/config/providers" });
}

}
