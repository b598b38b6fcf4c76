#pragma once

// The settings of one model provider in the configuration, with its connection
// options.

#include <sdk/types/config_provider_model.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velquin::types {

struct ProviderConfigOptionsTimeout : std::variant<std::int64_t, bool> {
    using variant::variant;
};
BASE_JSON_DECLARE(ProviderConfigOptionsTimeout);

struct ProviderConfigOptions {
    // A credential: carried to and from the engine, never shown or logged here.
    std::optional<std::string> api_key;
    std::optional<std::string> base_url;
    std::optional<std::string> enterprise_url;
    std::optional<bool> set_cache_key;
    std::optional<ProviderConfigOptionsTimeout> timeout;
    base::json::OrderedMap<base::json::Value> extra;
};
BASE_JSON_DECLARE(ProviderConfigOptions);

struct ProviderConfig {
    std::optional<std::string> api;
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> env;
    std::optional<std::string> id;
    std::optional<std::string> npm;
    std::optional<base::json::OrderedMap<ProviderConfigModelsValue>> models;
    std::optional<std::vector<std::string>> whitelist;
    std::optional<std::vector<std::string>> blacklist;
    std::optional<ProviderConfigOptions> options;
};
BASE_JSON_DECLARE(ProviderConfig);

}
