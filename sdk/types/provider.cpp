#include <sdk/types/provider.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

BASE_JSON_RECORD(ModelRef, "ModelRef",
    json::key("providerID", &ModelRef::provider_id, json::required),
    json::key("modelID", &ModelRef::model_id, json::required))

}
