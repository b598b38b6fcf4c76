/*
 * Binds the records of a configured model to their JSON keys, each key spelled exactly like its
 * member. ProviderConfigModelsValue is the outermost record, and its reading descends into the
 * cost, limit, modalities, provider, reasoning option, interleaved and variant records. The outer
 * keys are all optional, but a nested object that is present must be complete in its required
 * keys. Unknown keys survive only in the reasoning options and the variants, which have a
 * json::extras row; elsewhere they are dropped on reading. The order of the json::key rows is the
 * order in which keys are written.
 */
#include <sdk/types/config_provider_model.hpp>

#include <base/json/record.hpp>
#include <base/json/unions.hpp>

namespace velquin::types {

namespace json = base::json;
using ModelsValueRow = ProviderConfigModelsValue;
using ModelsValueCostRow = ProviderConfigModelsValueCost;
using ModelsValueCostOver200kRow = ProviderConfigModelsValueCostContextOver200k;

// These open enums keep a text outside their spellings instead of refusing it, so a status the
// engine adds later still passes through. The records after them are stricter: a cost of
// {"input":3} fails because output is required, while {"input":3,"output":15} reads with both
// cache prices and context_over_200k absent. The same pair is required again inside
// context_over_200k, which inherits nothing from the outer cost. For interleaved the value's own
// shape decides: true becomes the boolean, {"field":"reasoning_content"} the object. When a member
// is added to a struct, it also needs a row here, or it is neither read nor written.
BASE_JSON_ENUM(ProviderConfigModelsValueStatus)
BASE_JSON_ENUM(ProviderConfigModelsValueModalitiesInputItem)
BASE_JSON_ENUM(ProviderConfigModelsValueInterleavedObjectField)

BASE_JSON_RECORD(ProviderConfigModelsValueCostContextOver200k, "ProviderConfigModelsValueCostContextOver200k",
    json::key("input", &ModelsValueCostOver200kRow::input, json::required),
    json::key("output", &ModelsValueCostOver200kRow::output, json::required),
    json::key("cache_read", &ModelsValueCostOver200kRow::cache_read, json::optional),
    json::key("cache_write", &ModelsValueCostOver200kRow::cache_write, json::optional))

BASE_JSON_RECORD(ProviderConfigModelsValueCost, "ProviderConfigModelsValueCost",
    json::key("input", &ModelsValueCostRow::input, json::required),
    json::key("output", &ModelsValueCostRow::output, json::required),
    json::key("cache_read", &ModelsValueCostRow::cache_read, json::optional),
    json::key("cache_write", &ModelsValueCostRow::cache_write, json::optional),
    json::key("context_over_200k", &ModelsValueCostRow::context_over_200k, json::optional))

BASE_JSON_RECORD(ProviderConfigModelsValueLimit, "ProviderConfigModelsValueLimit",
    json::key("context", &ProviderConfigModelsValueLimit::context, json::required),
    json::key("output", &ProviderConfigModelsValueLimit::output, json::required))

BASE_JSON_RECORD(ProviderConfigModelsValueModalities, "ProviderConfigModelsValueModalities",
    json::key("input", &ProviderConfigModelsValueModalities::input, json::required),
    json::key("output", &ProviderConfigModelsValueModalities::output, json::required))

BASE_JSON_RECORD(ProviderConfigModelsValueProvider, "ProviderConfigModelsValueProvider",
    json::key("npm", &ProviderConfigModelsValueProvider::npm, json::required))

BASE_JSON_RECORD(ProviderConfigModelsValueReasoningOption, "ProviderConfigModelsValueReasoningOption",
    json::key("type", &ProviderConfigModelsValueReasoningOption::type, json::required),
    json::extras(&ProviderConfigModelsValueReasoningOption::extra))

BASE_JSON_RECORD(ProviderConfigModelsValueVariantsValue, "ProviderConfigModelsValueVariantsValue",
    json::key("disabled", &ProviderConfigModelsValueVariantsValue::disabled, json::optional),
    json::extras(&ProviderConfigModelsValueVariantsValue::extra))

BASE_JSON_RECORD(ProviderConfigModelsValueInterleavedObject, "ProviderConfigModelsValueInterleavedObject",
    json::key("field", &ProviderConfigModelsValueInterleavedObject::field, json::required))

BASE_JSON_UNTAGGED(ProviderConfigModelsValueInterleaved, "ProviderConfigModelsValueInterleaved")

BASE_JSON_RECORD(ProviderConfigModelsValue, "ProviderConfigModelsValue",
    json::key("id", &ModelsValueRow::id, json::optional),
    json::key("name", &ModelsValueRow::name, json::optional),
    json::key("family", &ModelsValueRow::family, json::optional),
    json::key("release_date", &ModelsValueRow::release_date, json::optional),
    json::key("attachment", &ModelsValueRow::attachment, json::optional),
    json::key("reasoning", &ModelsValueRow::reasoning, json::optional),
    json::key("reasoning_options", &ModelsValueRow::reasoning_options, json::optional),
    json::key("temperature", &ModelsValueRow::temperature, json::optional),
    json::key("tool_call", &ModelsValueRow::tool_call, json::optional),
    json::key("interleaved", &ModelsValueRow::interleaved, json::optional),
    json::key("cost", &ModelsValueRow::cost, json::optional),
    json::key("limit", &ModelsValueRow::limit, json::optional),
    json::key("modalities", &ModelsValueRow::modalities, json::optional),
    json::key("experimental", &ModelsValueRow::experimental, json::optional),
    json::key("status", &ModelsValueRow::status, json::optional),
    json::key("options", &ModelsValueRow::options, json::optional),
    json::key("headers", &ModelsValueRow::headers, json::optional),
    json::key("provider", &ModelsValueRow::provider, json::optional),
    json::key("variants", &ModelsValueRow::variants, json::optional))

}
