/*
 * Gives the model records their JSON form through tables that pair a key with a member and say
 * whether the key must be there. Reading a `Model` goes down through the codecs of its members:
 * its API, its capabilities with one record used for both input and output, its prices and its
 * status. Two pieces are not plain records: `interleaved` is an untagged union, told apart by the
 * shape of the value alone, and the status is an open enum that keeps spellings it does not know.
 */
#include <sdk/types/model.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;

// The order of keys is part of the format: it is the order written and the place of each value
// when a record comes as an array. `["a",null,"n"]` therefore reads as id, url, npm. A short array
// fails at the first required place it does not reach: `["a"]` passes the optional url at 1, stops
// at npm and reports length 2. An optional key may be absent or null and is then not written; keys
// outside the table are dropped.
BASE_JSON_RECORD(ModelApi, "ModelApi", json::short_array_tells_place,
    json::key("id", &ModelApi::id, json::required), json::key("url", &ModelApi::url, json::optional),
    json::key("npm", &ModelApi::npm, json::required))

BASE_JSON_RECORD(ModelCapabilitiesInput, "ModelCapabilitiesInput", json::short_array_tells_place,
    json::key("text", &ModelCapabilitiesInput::text, json::required),
    json::key("audio", &ModelCapabilitiesInput::audio, json::required),
    json::key("image", &ModelCapabilitiesInput::image, json::required),
    json::key("video", &ModelCapabilitiesInput::video, json::required),
    json::key("pdf", &ModelCapabilitiesInput::pdf, json::required))

BASE_JSON_RECORD(ModelCapabilitiesInterleavedObject, "ModelCapabilitiesInterleavedObject",
    json::short_array_tells_place,
    json::key("field", &ModelCapabilitiesInterleavedObject::field, json::required))

BASE_JSON_UNTAGGED(ModelCapabilitiesInterleaved, "ModelCapabilitiesInterleaved")

BASE_JSON_RECORD(ModelCapabilities, "ModelCapabilities", json::short_array_tells_place,
    json::key("temperature", &ModelCapabilities::temperature, json::required),
    json::key("reasoning", &ModelCapabilities::reasoning, json::required),
    json::key("attachment", &ModelCapabilities::attachment, json::required),
    json::key("toolcall", &ModelCapabilities::toolcall, json::required),
    json::key("input", &ModelCapabilities::input, json::required),
    json::key("output", &ModelCapabilities::output, json::required),
    json::key("interleaved", &ModelCapabilities::interleaved, json::required),
    json::key("adaptiveThinking", &ModelCapabilities::adaptive_thinking, json::optional))

BASE_JSON_RECORD(ModelCostExperimentalOver200K, "ModelCostExperimentalOver200K",
    json::short_array_tells_place, json::key("input", &ModelCostExperimentalOver200K::input, json::required),
    json::key("output", &ModelCostExperimentalOver200K::output, json::required),
    json::key("cache", &ModelCostExperimentalOver200K::cache, json::required))

BASE_JSON_RECORD(ModelCost, "ModelCost", json::short_array_tells_place,
    json::key("input", &ModelCost::input, json::required),
    json::key("output", &ModelCost::output, json::required),
    json::key("cache", &ModelCost::cache, json::required),
    json::key("experimentalOver200K", &ModelCost::experimental_over_200k, json::optional))

BASE_JSON_ENUM(ModelStatus)

BASE_JSON_RECORD(Model, "Model", json::short_array_tells_place, json::key("id", &Model::id, json::required),
    json::key("providerID", &Model::provider_id, json::required),
    json::key("api", &Model::api, json::required), json::key("name", &Model::name, json::required),
    json::key("family", &Model::family, json::optional),
    json::key("capabilities", &Model::capabilities, json::required),
    json::key("cost", &Model::cost, json::required), json::key("limit", &Model::limit, json::required),
    json::key("status", &Model::status, json::required),
    json::key("options", &Model::options, json::required),
    json::key("headers", &Model::headers, json::required),
    json::key("release_date", &Model::release_date, json::required),
    json::key("variants", &Model::variants, json::optional))

}
