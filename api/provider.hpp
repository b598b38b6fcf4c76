#pragma once

// The engine's model providers, two ways: the configured ones with their models and
// limits (ProviderList), and one flat entry per known provider (ProviderInfo).

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx_api {

struct ModelLimit {
    double context = 0; // tokens
    double output = 0;
    bool operator==(ModelLimit const&) const = default;
};
BASE_JSON_DECLARE(ModelLimit);

struct Model {
    std::string id;
    std::string name;
    ModelLimit limit;
    bool operator==(Model const&) const = default;
};
BASE_JSON_DECLARE(Model);

// The maps' order carries no meaning; a key read twice keeps the later value.
struct Provider {
    std::string id;
    std::string name;
    base::json::OrderedMap<Model> models; // by the reply's member name
    bool operator==(Provider const&) const = default;
};
BASE_JSON_DECLARE(Provider);

struct ProviderList {
    std::vector<Provider> providers;
    base::json::OrderedMap<std::string> default_; // provider id -> its default model id

    // The context window of a model, rounded to whole tokens; nothing when the first
    // provider of that id has no such model or its context is not above 0.
    std::optional<std::uint64_t> context_limit(std::string_view provider_id, std::string_view model_id) const;
    bool operator==(ProviderList const&) const = default;
};
BASE_JSON_DECLARE(ProviderList);

// Never read from JSON; built by parse_providers.
struct ProviderInfo {
    std::string id;
    std::string name; // the provider's name, or its id when it has no usable one
    bool connected = false;
    bool operator==(ProviderInfo const&) const = default;
};
void json_write(ProviderInfo const&, base::json::Value&);

// The entries of the provider listing reply ("all" and "connected"); never fails,
// leaving out what it cannot use.
std::vector<ProviderInfo> parse_providers(base::json::Value const& reply);

}
