/*
 * Sets or removes one provider's credentials on a shared route whose {} takes the provider id: PUT
 * with a JSON body, or DELETE without one.
 */
#include <sdk/gen/api/auth.hpp>

namespace velquin::api {

using frame::Route;

Async<bool> AuthApi::remove(std::string_view provider_id) const
{
    return frame::call<bool>(m_client, Route { Method::delete_, "/auth/{}" }, { provider_id });
}

Async<bool> AuthApi::set(std::string_view provider_id, types::Auth const& credentials) const
{
    return frame::call<bool>(
        m_client, Route { Method::put, "/auth/{}" }, { provider_id }, frame::json(credentials));
}

}
