/*
 * Ties the model reference and the three credential records to their JSON keys, then joins the
 * credentials in Auth, where type tells them apart. The records do not list type themselves; the
 * union writes it ahead of their fields.
 */
#include <sdk/types/provider.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// Key spelling is case-sensitive and not uniform: providerID and modelID end in capitals, while
// accountId does not. A text with providerId fails as lacking providerID.
BASE_JSON_RECORD(ModelRef, "ModelRef", json::short_array_tells_place,
    json::key("providerID", &ModelRef::provider_id, json::required),
    json::key("modelID", &ModelRef::model_id, json::required))

BASE_JSON_RECORD(AuthOauth, "AuthOauth", json::short_array_tells_place,
    json::key("refresh", &AuthOauth::refresh, json::required),
    json::key("access", &AuthOauth::access, json::required),
    json::key("expires", &AuthOauth::expires, json::required),
    json::key("accountId", &AuthOauth::account_id, json::optional),
    json::key("enterpriseUrl", &AuthOauth::enterprise_url, json::optional))

BASE_JSON_RECORD(
    AuthApi, "AuthApi", json::short_array_tells_place, json::key("key", &AuthApi::key, json::required))

BASE_JSON_RECORD(AuthWellKnown, "AuthWellKnown", json::short_array_tells_place,
    json::key("key", &AuthWellKnown::key, json::required),
    json::key("token", &AuthWellKnown::token, json::required))

BASE_JSON_TAGGED(Auth, "Auth", "type", json::tag<AuthOauth>("oauth"), json::tag<AuthApi>("api"),
    json::tag<AuthWellKnown>("wellknown"))

}
