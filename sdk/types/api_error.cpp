/*
 * Ties the error structs to their JSON keys. Most pairs consist of a data struct and a wrapper
 * with a single required "data" key, both described by tables alone. ApiError is the exception:
 * its reading and writing are spelled out here because its written form carries a name that the
 * struct does not hold.
 */
#include <sdk/types/api_error.hpp>

#include <base/json/record.hpp>

namespace velquin::types {

namespace json = base::json;

BASE_JSON_RECORD(ApiErrorData, "ApiErrorData", json::short_array_tells_place,
    json::key("message", &ApiErrorData::message, json::required),
    json::key("statusCode", &ApiErrorData::status_code, json::optional),
    json::key("isRetryable", &ApiErrorData::is_retryable, json::required),
    json::key("responseHeaders", &ApiErrorData::response_headers, json::optional),
    json::key("responseBody", &ApiErrorData::response_body, json::optional),
    json::key("metadata", &ApiErrorData::metadata, json::optional))

namespace {
    // Lists just "data", since the name is a constant added on writing and has no member to be
    // read into.
    constexpr auto api_error_table = json::record<ApiError>(
        json::short_array_tells_place, json::key("data", &ApiError::data, json::required));
}

// Reads straight from text, while the overload below reads from a value that is already parsed.
// Both use the same table, so they demand the same keys.
bool json_read(json::TextReader& r, ApiError& out)
{
    return json::detail::read_record(r, api_error_table, out, "ApiError");
}

bool json_read(json::ValueReader& r, json::Value const& v, ApiError& out)
{
    return json::detail::read_record(r, v, api_error_table, out, "ApiError");
}

void json_write(ApiError const& in, json::Value& out)
{
    // The inner object is built first and then moved into place. "name" is added before "data",
    // which puts it first in the output.
    json::Value data;
    json_write(in.data, data);
    auto& object = out.emplace_object();
    object.emplace("name", "APIError");
    object.emplace("data", std::move(data));
}

// ApiError does not go through BASE_JSON_RECORD like its neighbours, so it is registered
// separately, under the same name its readers pass on.
BASE_JSON_REGISTER(ApiError, "ApiError")

BASE_JSON_RECORD(UnknownErrorData, "UnknownErrorData", json::short_array_tells_place,
    json::key("message", &UnknownErrorData::message, json::required))

BASE_JSON_RECORD(UnknownError, "UnknownError", json::short_array_tells_place,
    json::key("data", &UnknownError::data, json::required))

BASE_JSON_RECORD(MessageAbortedError, "MessageAbortedError", json::short_array_tells_place,
    json::key("data", &MessageAbortedError::data, json::required))

BASE_JSON_RECORD(ProviderAuthErrorData, "ProviderAuthErrorData", json::short_array_tells_place,
    json::key("providerID", &ProviderAuthErrorData::provider_id, json::required),
    json::key("message", &ProviderAuthErrorData::message, json::required))

BASE_JSON_RECORD(ProviderAuthError, "ProviderAuthError", json::short_array_tells_place,
    json::key("data", &ProviderAuthError::data, json::required))

BASE_JSON_RECORD(StructuredOutputErrorData, "StructuredOutputErrorData", json::short_array_tells_place,
    json::key("message", &StructuredOutputErrorData::message, json::required),
    json::key("retries", &StructuredOutputErrorData::retries, json::required))

BASE_JSON_RECORD(StructuredOutputError, "StructuredOutputError", json::short_array_tells_place,
    json::key("data", &StructuredOutputError::data, json::required))

BASE_JSON_RECORD(MessageOutputLengthErrorData, "MessageOutputLengthErrorData", json::short_array_tells_place,
    json::key("message", &MessageOutputLengthErrorData::message, json::optional))

BASE_JSON_RECORD(MessageOutputLengthError, "MessageOutputLengthError", json::short_array_tells_place,
    json::key("data", &MessageOutputLengthError::data, json::required))

}
