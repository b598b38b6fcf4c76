/*
 * Binds the provider settings and their connection options to their JSON keys, all of which may be
 * absent. Option keys are camel case on the wire, so baseURL fills base_url, and option keys
 * without a row of their own are kept in extra.
 */
#include <sdk/types/config_provider.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// No tag names the alternative, so the JSON value itself decides: 30000 becomes the integer, false
// the boolean.
BASE_JSON_UNTAGGED(ProviderConfigOptionsTimeout, "ProviderConfigOptionsTimeout")

BASE_JSON_RECORD(ProviderConfigOptions, "ProviderConfigOptions",
    json::key("apiKey", &ProviderConfigOptions::api_key, json::optional),
    json::key("baseURL", &ProviderConfigOptions::base_url, json::optional),
    json::key("enterpriseUrl", &ProviderConfigOptions::enterprise_url, json::optional),
    json::key("setCacheKey", &ProviderConfigOptions::set_cache_key, json::optional),
    json::key("timeout", &ProviderConfigOptions::timeout, json::optional),
    json::extras(&ProviderConfigOptions::extra))

BASE_JSON_RECORD(ProviderConfig, "ProviderConfig", json::key("api", &ProviderConfig::api, json::optional),
    json::key("name", &ProviderConfig::name, json::optional),
    json::key("env", &ProviderConfig::env, json::optional),
    json::key("id", &ProviderConfig::id, json::optional),
    json::key("npm", &ProviderConfig::npm, json::optional),
    json::key("models", &ProviderConfig::models, json::optional),
    json::key("whitelist", &ProviderConfig::whitelist, json::optional),
    json::key("blacklist", &ProviderConfig::blacklist, json::optional),
    json::key("options", &ProviderConfig::options, json::optional))

}
