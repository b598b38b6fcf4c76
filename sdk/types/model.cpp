#include <sdk/types/model.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

BASE_JSON_RECORD(ModelApi, "ModelApi",
    json::key("id", &ModelApi::id, json::required),
    json::key("url", &ModelApi::url, json::optional),
    json::key("npm", &ModelApi::npm, json::required))

BASE_JSON_RECORD(ModelCapabilitiesInput, "ModelCapabilitiesInput",
    json::key("text", &ModelCapabilitiesInput::text, json::required),
    json::key("audio", &ModelCapabilitiesInput::audio, json::required),
    json::key("image", &ModelCapabilitiesInput::image, json::required),
    json::key("video", &ModelCapabilitiesInput::video, json::required),
    json::key("pdf", &ModelCapabilitiesInput::pdf, json::required))

BASE_JSON_RECORD(ModelCostExperimentalOver200K, "ModelCostExperimentalOver200K",
    json::key("input", &ModelCostExperimentalOver200K::input, json::required),
    json::key("output", &ModelCostExperimentalOver200K::output, json::required),
    json::key("cache", &ModelCostExperimentalOver200K::cache, json::required))

BASE_JSON_RECORD(ModelCost, "ModelCost",
    json::key("input", &ModelCost::input, json::required),
    json::key("output", &ModelCost::output, json::required),
    json::key("cache", &ModelCost::cache, json::required),
    json::key("experimentalOver200K", &ModelCost::experimental_over_200k, json::optional))

BASE_JSON_ENUM(ModelStatus)

}
