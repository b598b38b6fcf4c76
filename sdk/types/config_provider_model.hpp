/*
 * Models one configured model as nested value types, with ProviderConfigModelsValue at the top.
 * Optional members keep an absent setting apart from one that is false, zero or empty, and a JSON
 * null reads as absent. Texts from a fixed list are open enums, which hold either a known member
 * or the original text. The records declare their JSON functions here, and the matching .cpp file
 * defines them from tables of keys.
 */
#pragma once

// The models a provider entry of the configuration declares: identity, capabilities,
// price, limits, status, options and variants. The limit record and the interleaved
// field enum are also those of the engine's own model record.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>
#include <base/json/unions.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velquin::types {

struct ProviderConfigModelsValueStatusTraits {
    enum class Known { alpha, beta, deprecated };
    static constexpr std::string_view name = "ProviderConfigModelsValueStatus";
    // Paired with Known by position: deprecated is third in both lists, so an insertion or a
    // reordering must be made in both.
    static constexpr std::array<std::string_view, 3> spellings { "alpha", "beta", "deprecated" };
};
using ProviderConfigModelsValueStatus = base::json::OpenEnum<ProviderConfigModelsValueStatusTraits>;

// Despite its name this enum also types the output list of the modalities, so a new spelling
// applies to both directions.
struct ProviderConfigModelsValueModalitiesInputItemTraits {
    enum class Known { text, audio, image, video, pdf };
    static constexpr std::string_view name = "ProviderConfigModelsValueModalitiesInputItem";
    static constexpr std::array<std::string_view, 5> spellings { "text", "audio", "image", "video", "pdf" };
};
using ProviderConfigModelsValueModalitiesInputItem
    = base::json::OpenEnum<ProviderConfigModelsValueModalitiesInputItemTraits>;

struct ProviderConfigModelsValueInterleavedObjectFieldTraits {
    enum class Known { reasoning_content, reasoning_details };
    static constexpr std::string_view name = "ProviderConfigModelsValueInterleavedObjectField";
    static constexpr std::array<std::string_view, 2> spellings { "reasoning_content", "reasoning_details" };
};
using ProviderConfigModelsValueInterleavedObjectField
    = base::json::OpenEnum<ProviderConfigModelsValueInterleavedObjectFieldTraits>;

struct ProviderConfigModelsValueCostContextOver200k {
    double input = 0;
    double output = 0;
    std::optional<double> cache_read;
    std::optional<double> cache_write;
};
BASE_JSON_DECLARE(ProviderConfigModelsValueCostContextOver200k);

// The zeros are only the values of a record built in code; when read from JSON, input and output
// must be present. A price given as 3 is held as a double and written back as 3.0.
struct ProviderConfigModelsValueCost {
    double input = 0;
    double output = 0;
    std::optional<double> cache_read;
    std::optional<double> cache_write;
    // Carries a full set of prices of its own. When absent, nothing here fills it from the outer
    // ones.
    std::optional<ProviderConfigModelsValueCostContextOver200k> context_over_200k;
};
BASE_JSON_DECLARE(ProviderConfigModelsValueCost);

// Both limits are floats, whatever the key names suggest.
struct ProviderConfigModelsValueLimit {
    double context = 0;
    double output = 0;
};
BASE_JSON_DECLARE(ProviderConfigModelsValueLimit);

struct ProviderConfigModelsValueModalities {
    std::vector<ProviderConfigModelsValueModalitiesInputItem> input;
    std::vector<ProviderConfigModelsValueModalitiesInputItem> output;
};
BASE_JSON_DECLARE(ProviderConfigModelsValueModalities);

struct ProviderConfigModelsValueProvider {
    std::string npm;
};
BASE_JSON_DECLARE(ProviderConfigModelsValueProvider);

struct ProviderConfigModelsValueReasoningOption {
    std::string type;
    // Keeps the keys other than type, so options with further settings survive a round trip.
    base::json::OrderedMap<base::json::Value> extra;
};
BASE_JSON_DECLARE(ProviderConfigModelsValueReasoningOption);

struct ProviderConfigModelsValueVariantsValue {
    // An absent disabled differs from false: the first is left out on writing, the second is
    // written.
    std::optional<bool> disabled;
    base::json::OrderedMap<base::json::Value> extra;
};
BASE_JSON_DECLARE(ProviderConfigModelsValueVariantsValue);

struct ProviderConfigModelsValueInterleavedObject {
    ProviderConfigModelsValueInterleavedObjectField field;
};
BASE_JSON_DECLARE(ProviderConfigModelsValueInterleavedObject);

// A type of its own rather than an alias, so the JSON functions declared for it cannot collide
// with those of another variant over the same alternatives. The inherited constructors let it be
// built directly from the object or a bool; index 0 is the object, index 1 the bool.
struct ProviderConfigModelsValueInterleaved : std::variant<ProviderConfigModelsValueInterleavedObject, bool> {
    using variant::variant;
};
BASE_JSON_DECLARE(ProviderConfigModelsValueInterleaved);

struct ProviderConfigModelsValue {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> family;
    std::optional<std::string> release_date;
    std::optional<bool> attachment;
    std::optional<bool> reasoning;
    std::optional<std::vector<ProviderConfigModelsValueReasoningOption>> reasoning_options;
    std::optional<bool> temperature;
    std::optional<bool> tool_call;
    std::optional<ProviderConfigModelsValueInterleaved> interleaved;
    std::optional<ProviderConfigModelsValueCost> cost;
    std::optional<ProviderConfigModelsValueLimit> limit;
    std::optional<ProviderConfigModelsValueModalities> modalities;
    std::optional<bool> experimental;
    std::optional<ProviderConfigModelsValueStatus> status;
    // An open map with no fixed keys, unlike headers, whose values must be strings.
    std::optional<base::json::OrderedMap<base::json::Value>> options;
    std::optional<base::json::OrderedMap<std::string>> headers;
    std::optional<ProviderConfigModelsValueProvider> provider;
    std::optional<base::json::OrderedMap<ProviderConfigModelsValueVariantsValue>> variants;
};
BASE_JSON_DECLARE(ProviderConfigModelsValue);

}
