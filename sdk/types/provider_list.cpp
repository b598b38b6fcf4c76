/*
 * Sets out the JSON form of a provider and of the two replies that carry providers. Both replies
 * bind the key default to a member named default_, since the bare word is a C++ keyword.
 */
#include <sdk/types/provider_list.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// ProviderSource is an open enum: a string outside its spellings, such as Config, is kept and
// written back, while a number or null is rejected.
BASE_JSON_ENUM(ProviderSource)

BASE_JSON_RECORD(Provider, "Provider", json::short_array_tells_place,
    json::key("id", &Provider::id, json::required), json::key("name", &Provider::name, json::required),
    json::key("source", &Provider::source, json::required), json::key("env", &Provider::env, json::required),
    json::key("key", &Provider::key, json::optional),
    json::key("options", &Provider::options, json::required),
    json::key("models", &Provider::models, json::required))

BASE_JSON_RECORD(ProviderListResponse, "ProviderListResponse", json::short_array_tells_place,
    json::key("all", &ProviderListResponse::all, json::required),
    json::key("default", &ProviderListResponse::default_, json::required),
    json::key("connected", &ProviderListResponse::connected, json::required))

BASE_JSON_RECORD(ConfigProvidersResponse, "ConfigProvidersResponse",
    json::key("providers", &ConfigProvidersResponse::providers, json::required),
    json::key("default", &ConfigProvidersResponse::default_, json::required))

}
