/*
 * Checks how the error records read JSON and write it back, mostly through one table whose rows
 * give a type name, an input and either the text written back or the error. The inputs leave keys
 * out, reorder them, set them to null or give them the wrong type, so the rows fix the wording and
 * position of failures as well as the results. An infinite number cannot be spelled in JSON text,
 * so that case is built by hand and goes through the writer alone.
 */
#include <sdk/types/api_error.hpp>
#include <tests/support/case_table.hpp>

#include <base/json/codec.hpp>

#include <limits>

using test_support::cases::run;

// The "name" in the input is neither checked nor kept: an ApiError reads from a text named
// "UnknownError" and comes back as "APIError", while the other records are written with no name at
// all.
TEST(ApiErrorRecords, ReadOnlyTheirDetails)
{
    // A record may also come as an array, in the order message, statusCode, isRetryable and so on.
    // The 2 in "invalid length 2" for ["m"] is not the array's length but the index of the first
    // required field left without an element: message takes 0, statusCode at 1 may be absent,
    // isRetryable at 2 may not. A missing key is told where its object closes, so
    // {"data":{"message":"m"}} fails at column 23, the inner brace.
    run({
        { "ApiError", R"({"name":"APIError","data":{"isRetryable":false,"message":"m"}})",
            R"({"name":"APIError","data":{"message":"m","isRetryable":false}})" },
        { "ApiError",
            R"({"name":"UnknownError","extra":1,"data":{"message":"m","statusCode":429,"isRetryable":true,)"
            R"("responseHeaders":{"b":"2","a":"1"},"responseBody":"","metadata":{"k":"v"}}})",
            R"({"name":"APIError","data":{"message":"m","statusCode":429.0,"isRetryable":true,)"
            R"("responseHeaders":{"b":"2","a":"1"},"responseBody":"","metadata":{"k":"v"}}})" },
        { "ApiError", R"({"data":["m",null,true]})",
            R"({"name":"APIError","data":{"message":"m","isRetryable":true}})" },
        { "ApiError", R"({"data":{"message":"m","statusCode":null,"isRetryable":true,"responseBody":null}})",
            R"({"name":"APIError","data":{"message":"m","isRetryable":true}})" },
        { "ApiError", R"({"name":"APIError"})", "error: missing field `data` at line 1 column 19" },
        { "ApiError", R"({"data":null})",
            "error: invalid type: null, expected struct ApiErrorData at line 1 column 12" },
        { "ApiError", R"({"data":{"message":"m"}})",
            "error: missing field `isRetryable` at line 1 column 23" },
        { "ApiError", R"({"data":{}})", "error: missing field `message` at line 1 column 10" },
        { "ApiError", R"({"data":{"message":"m","isRetryable":false,"responseHeaders":{"a":1}}})",
            "error: invalid type: integer `1`, expected a string at line 1 column 67" },
        { "ApiError", R"({"data":{"message":null,"isRetryable":false}})",
            "error: invalid type: null, expected a string at line 1 column 23" },
        { "ApiErrorData", R"(["m"])",
            "error: invalid length 2, expected struct ApiErrorData with 6 elements at line 1 column 5" },
        { "UnknownError", R"({"name":"UnknownError","data":{"message":"m"}})",
            R"({"data":{"message":"m"}})" },
        { "UnknownError", R"({"data":{}})", "error: missing field `message` at line 1 column 10" },
        { "MessageAbortedError", R"({"data":{"message":"stopped"}})", R"({"data":{"message":"stopped"}})" },
        { "MessageAbortedError", R"({"data":{"reason":"x"}})",
            "error: missing field `message` at line 1 column 22" },
        { "ProviderAuthError", R"({"data":{"message":"m","providerID":"p"}})",
            R"({"data":{"providerID":"p","message":"m"}})" },
        { "ProviderAuthError", R"({"data":{}})", "error: missing field `providerID` at line 1 column 10" },
        { "ProviderAuthError", R"({"data":"p"})",
            "error: invalid type: string \"p\", expected struct ProviderAuthErrorData at line 1 column 11" },
        { "StructuredOutputError", R"({"data":{"message":"m","retries":2}})",
            R"({"data":{"message":"m","retries":2.0}})" },
        { "StructuredOutputError", R"({"data":{}})", "error: missing field `message` at line 1 column 10" },
        { "StructuredOutputError", R"({"data":{"message":"m","retries":"2"}})",
            "error: invalid type: string \"2\", expected f64 at line 1 column 36" },
        { "MessageOutputLengthError", R"({"data":{}})", R"({"data":{}})" },
        { "MessageOutputLengthError", R"({"data":{"message":null}})", R"({"data":{}})" },
        { "MessageOutputLengthError", R"({"data":{"message":"long"}})", R"({"data":{"message":"long"}})" },
        { "MessageOutputLengthError", R"({"data":{"message":3}})",
            "error: invalid type: integer `3`, expected a string at line 1 column 20" },
        { "MessageOutputLengthError", R"({"name":"MessageOutputLengthError"})",
            "error: missing field `data` at line 1 column 35" },
    });
}

TEST(ApiErrorRecords, WriteNotFiniteStatusAsNull)
{
    velquin::types::ApiError e;
    e.data.message = "m";
    // A status that is set but not finite is written as null, while an unset one leaves no key.
    // Null reads back as unset, so this value does not survive a round trip.
    e.data.status_code = std::numeric_limits<double>::infinity();
    EXPECT_EQ(base::json::to_text(e),
        R"({"name":"APIError","data":{"message":"m","statusCode":null,"isRetryable":false}})");
}
