/*
 * Checks how permission requests are read from JSON and written back, through a table of cases.
 * Each row names a record type, gives an input, and then the JSON or error text expected for it.
 * Rows with a fourth string give a second outcome for the same input, where the two ways of
 * reading differ.
 */
#include <api/json.hpp>
#include <api/permission.hpp>

#include <tests/support/app_record_cases.hpp>

namespace {

using qvx_api::testing::run_cases;

// The four defaulted keys are written even when empty, while an absent tool leaves no key at all.
constexpr char const* bare_permission
    = R"({"id":"p","sessionID":"s","permission":"","patterns":[],"metadata":{},"always":[]})";

TEST(PermissionRequestRecord, ReadsWithDefaults)
{
    // Null is accepted for tool, which is optional, but refused for metadata and patterns, which
    // are merely defaulted. Key names match case exactly, so sessionId counts as unknown and
    // sessionID is reported missing at column 26, the closing brace. A repeated id is an error at
    // column 14, the end of the second key, or gives the later value q in the other outcome. In
    // the array with eight elements, seven fill the fields and the extra 8 stands at column 27.
    // The unknown key "other" is dropped on writing.
    run_cases({
        { "qvx_api::PermissionRequest", R"({"id":"p","sessionID":"s"})", bare_permission },
        { "qvx_api::PermissionRequest", R"(["p","s"])", bare_permission },
        { "qvx_api::PermissionRequest", R"({"id":"p"})",
            "error: missing field `sessionID` at line 1 column 10" },
        { "qvx_api::PermissionRequest", R"({"sessionID":"s"})",
            "error: missing field `id` at line 1 column 17" },
        { "qvx_api::PermissionRequest", R"({"id":"p","sessionId":"s"})",
            "error: missing field `sessionID` at line 1 column 26" },
        { "qvx_api::PermissionRequest", R"({"id":"p","sessionID":"s","metadata":null})",
            "error: invalid type: null, expected a map at line 1 column 41" },
        { "qvx_api::PermissionRequest", R"({"id":"p","sessionID":"s","patterns":null})",
            "error: invalid type: null, expected a sequence at line 1 column 41" },
        { "qvx_api::PermissionRequest", R"({"id":"p","sessionID":"s","always":["a",1]})",
            "error: invalid type: integer `1`, expected a string at line 1 column 41" },
        { "qvx_api::PermissionRequest", R"({"id":"p","sessionID":"s","tool":null})", bare_permission },
        // The tool and the metadata are carried as received, in their order.
        { "qvx_api::PermissionRequest",
            R"({"tool":"t","always":["x"],"metadata":{"z":1,"a":[true,null]},"patterns":["*.rs"],"permission":"edit","sessionID":"s","id":"p","other":{}})",
            R"({"id":"p","sessionID":"s","permission":"edit","patterns":["*.rs"],"metadata":{"z":1,"a":[true,null]},"always":["x"],"tool":"t"})" },
        { "qvx_api::PermissionRequest", R"({"id":"p","sessionID":"s","tool":[1.5,{"messageID":"m"}]})",
            R"({"id":"p","sessionID":"s","permission":"","patterns":[],"metadata":{},"always":[],"tool":[1.5,{"messageID":"m"}]})" },
        { "qvx_api::PermissionRequest", R"({"id":"p","sessionID":"s","tool":7})",
            R"({"id":"p","sessionID":"s","permission":"","patterns":[],"metadata":{},"always":[],"tool":7})" },
        { "qvx_api::PermissionRequest", R"({"id":"p","id":"q","sessionID":"s"})",
            "error: duplicate field `id` at line 1 column 14",
            R"({"id":"q","sessionID":"s","permission":"","patterns":[],"metadata":{},"always":[]})" },
        { "qvx_api::PermissionRequest", R"(["p"])",
            "error: invalid length 1, expected struct PermissionRequest with 7 elements at line 1 column 5" },
        { "qvx_api::PermissionRequest", R"(["p","s","",[],{},[],null,8])",
            "error: trailing characters at line 1 column 27",
            "error: invalid length 8, expected fewer elements in array" },
        { "qvx_api::PermissionRequest", R"(null)",
            "error: invalid type: null, expected struct PermissionRequest at line 1 column 4" },
        { "qvx_api::PermissionRequest[]",
            R"([{"id":"a","sessionID":"s"},{"id":"b","sessionID":"s","metadata":[]}])",
            "error: invalid type: sequence, expected a map at line 1 column 65" },
    });
}

}
