/*
 * Fetches the providers with one GET that takes no arguments.
 */
#include <sdk/gen/api/provider.hpp>

namespace velquin::api {

using frame::Route;

Async<types::ProviderListResponse> ProviderApi::list() const
{
    return frame::call<types::ProviderListResponse>(m_client, Route { Method::get, "/provider" });
}

}
