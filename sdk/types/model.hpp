#pragma once

// A model that a provider offers: its API, capabilities, prices, limits and status.

#include <sdk/types/config_provider_model.hpp>
#include <sdk/types/message_tokens.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <array>
#include <optional>
#include <string>
#include <variant>

namespace velquin::types {

struct ModelApi {
    std::string id;
    std::optional<std::string> url;
    std::string npm;
};
BASE_JSON_DECLARE(ModelApi);

// What a model takes in (or gives out), by kind of content.
struct ModelCapabilitiesInput {
    bool text = false;
    bool audio = false;
    bool image = false;
    bool video = false;
    bool pdf = false;
};
BASE_JSON_DECLARE(ModelCapabilitiesInput);

struct ModelCapabilitiesInterleavedObject {
    ProviderConfigModelsValueInterleavedObjectField field;
};
BASE_JSON_DECLARE(ModelCapabilitiesInterleavedObject);

// Interleaved reasoning: the field that carries it, or a plain on/off.
struct ModelCapabilitiesInterleaved : std::variant<ModelCapabilitiesInterleavedObject, bool> {
    using variant::variant;
};
BASE_JSON_DECLARE(ModelCapabilitiesInterleaved);

struct ModelCapabilities {
    bool temperature = false;
    bool reasoning = false;
    bool attachment = false;
    bool toolcall = false;
    ModelCapabilitiesInput input;
    ModelCapabilitiesInput output;
    ModelCapabilitiesInterleaved interleaved { false };
    std::optional<bool> adaptive_thinking;
};
BASE_JSON_DECLARE(ModelCapabilities);

// The prices that apply over 200K tokens of context.
struct ModelCostExperimentalOver200K {
    double input = 0;
    double output = 0;
    AssistantMessageTokensCache cache;
};
BASE_JSON_DECLARE(ModelCostExperimentalOver200K);

struct ModelCost {
    double input = 0;
    double output = 0;
    AssistantMessageTokensCache cache;
    std::optional<ModelCostExperimentalOver200K> experimental_over_200k;
};
BASE_JSON_DECLARE(ModelCost);

struct ModelStatusTraits {
    enum class Known { alpha, beta, deprecated, active };
    static constexpr std::string_view name = "ModelStatus";
    static constexpr std::array<std::string_view, 4> spellings { "alpha", "beta", "deprecated", "active" };
};
using ModelStatus = base::json::OpenEnum<ModelStatusTraits>;

struct Model {
    std::string id;
    std::string provider_id;
    ModelApi api;
    std::string name;
    std::optional<std::string> family;
    ModelCapabilities capabilities;
    ModelCost cost;
    ProviderConfigModelsValueLimit limit;
    ModelStatus status;
    base::json::OrderedMap<base::json::Value> options;
    base::json::OrderedMap<std::string> headers;
    // Carried as written; never read as a date.
    std::string release_date;
    std::optional<base::json::OrderedMap<base::json::OrderedMap<base::json::Value>>> variants;
};
BASE_JSON_DECLARE(Model);

}
