#pragma once

// The engine's error objects: {"name": kind, "data": details}. The records read only
// "data"; the union of assistant-message errors tells the kinds apart by "name".

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <optional>
#include <string>

namespace velquin::types {

struct ApiErrorData {
    std::string message;
    std::optional<double> status_code;
    bool is_retryable = false;
    std::optional<base::json::OrderedMap<std::string>> response_headers;
    std::optional<std::string> response_body;
    std::optional<base::json::OrderedMap<std::string>> metadata;
    bool operator==(ApiErrorData const&) const = default;
};
BASE_JSON_DECLARE(ApiErrorData);

// Written with "name": "APIError" before "data", as the engine sends it.
struct ApiError {
    ApiErrorData data;
    bool operator==(ApiError const&) const = default;
};
BASE_JSON_DECLARE(ApiError);

struct UnknownErrorData {
    std::string message;
    bool operator==(UnknownErrorData const&) const = default;
};
BASE_JSON_DECLARE(UnknownErrorData);

struct UnknownError {
    UnknownErrorData data;
    bool operator==(UnknownError const&) const = default;
};
BASE_JSON_DECLARE(UnknownError);

// The user stopped the turn; its details are those of an unknown error.
struct MessageAbortedError {
    UnknownErrorData data;
    bool operator==(MessageAbortedError const&) const = default;
};
BASE_JSON_DECLARE(MessageAbortedError);

struct ProviderAuthErrorData {
    std::string provider_id;
    std::string message;
    bool operator==(ProviderAuthErrorData const&) const = default;
};
BASE_JSON_DECLARE(ProviderAuthErrorData);

struct ProviderAuthError {
    ProviderAuthErrorData data;
    bool operator==(ProviderAuthError const&) const = default;
};
BASE_JSON_DECLARE(ProviderAuthError);

struct StructuredOutputErrorData {
    std::string message;
    double retries = 0;
    bool operator==(StructuredOutputErrorData const&) const = default;
};
BASE_JSON_DECLARE(StructuredOutputErrorData);

struct StructuredOutputError {
    StructuredOutputErrorData data;
    bool operator==(StructuredOutputError const&) const = default;
};
BASE_JSON_DECLARE(StructuredOutputError);

struct MessageOutputLengthErrorData {
    std::optional<std::string> message;
    bool operator==(MessageOutputLengthErrorData const&) const = default;
};
BASE_JSON_DECLARE(MessageOutputLengthErrorData);

struct MessageOutputLengthError {
    MessageOutputLengthErrorData data;
    bool operator==(MessageOutputLengthError const&) const = default;
};
BASE_JSON_DECLARE(MessageOutputLengthError);

}
