#pragma once

// The providers the engine offers, each with its models, and the two replies that
// list them.

#include <sdk/types/model.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace velquin::types {

struct ProviderSourceTraits {
    enum class Known { env, config, custom, api };
    static constexpr std::string_view name = "ProviderSource";
    static constexpr std::array<std::string_view, 4> spellings { "env", "config", "custom", "api" };
};
using ProviderSource = base::json::OpenEnum<ProviderSourceTraits>;

struct Provider {
    std::string id;
    std::string name;
    ProviderSource source;
    std::vector<std::string> env;
    std::optional<std::string> key;
    base::json::OrderedMap<base::json::Value> options;
    base::json::OrderedMap<Model> models;
};
BASE_JSON_DECLARE(Provider);

// GET /provider.
struct ProviderListResponse {
    std::vector<Provider> all;
    // Each provider's default model id.
    base::json::OrderedMap<std::string> default_;
    std::vector<std::string> connected;
};
BASE_JSON_DECLARE(ProviderListResponse);

// GET /config/providers.
struct ConfigProvidersResponse {
    std::vector<Provider> providers;
    base::json::OrderedMap<std::string> default_;
};
BASE_JSON_DECLARE(ConfigProvidersResponse);

}
