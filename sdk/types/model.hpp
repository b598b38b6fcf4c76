#pragma once

// A model that a provider offers: its API, capabilities, prices and status.

#include <sdk/types/message_tokens.hpp>

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <array>
#include <optional>
#include <string>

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

}
