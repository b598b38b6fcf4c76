/*
 * Checks how statuses, maps of statuses and plugins are read from JSON, through tables of rows
 * handed to a shared runner. A row names a registered type, gives an input, and then the JSON
 * expected back or the error with its position. Where a row has a fourth text, it fits reading
 * from a parsed tree, which has no positions and sees one value for each key.
 */
#include <api/json.hpp>
#include <api/mcp.hpp>

#include <tests/support/app_record_cases.hpp>

namespace {

using qvx_api::testing::run_cases;

// Covers the word lookup, the optional error text, the array shape and the map. The expected JSON
// comes from json_write, so an unknown word shows up as an empty status, and a "failed" without an
// error shows an empty error.
TEST(McpStatusRecord, ReadsTheStatusWord)
{
    // The columns pin down when a failure is noticed. A repeated status is told at column 28, the
    // end of its second key, but a repeated error only at column 43, the closing brace, because
    // the status must be known first. A null error is likewise told at the brace, column 32, and
    // not at the null. In the map, the missing status of "b" is told at column 34, where the inner
    // object closes.
    run_cases({
        { "qvx_api::McpStatus", R"({"status":"connected"})", R"({"status":"connected"})" },
        { "qvx_api::McpStatus", R"({"status":"Connected"})", R"({"status":""})" },
        { "qvx_api::McpStatus", R"({"status":"rebooting","error":5})", R"({"status":""})" },
        { "qvx_api::McpStatus", R"({"status":""})", R"({"status":""})" },
        { "qvx_api::McpStatus", R"({"status":"connected","error":"ignored"})", R"({"status":"connected"})" },
        { "qvx_api::McpStatus", R"({"status":"failed"})", R"({"status":"failed","error":""})" },
        { "qvx_api::McpStatus", R"({"error":"boom","x":[1],"status":"failed"})",
            R"({"status":"failed","error":"boom"})" },
        { "qvx_api::McpStatus", R"({"status":"failed","error":null})",
            "error: invalid type: null, expected a string at line 1 column 32",
            "error: invalid type: null, expected a string" },
        { "qvx_api::McpStatus", R"({"status":"failed","error":"a","error":"b"})",
            "error: duplicate field `error` at line 1 column 43", R"({"status":"failed","error":"b"})" },
        { "qvx_api::McpStatus", R"({"status":"needs_client_registration","error":"register"})",
            R"({"status":"needs_client_registration","error":"register"})" },
        { "qvx_api::McpStatus", R"({"status":"pending","attempt":3})", R"({"status":"pending"})" },
        { "qvx_api::McpStatus", R"({"status":"needs_auth"})", R"({"status":"needs_auth"})" },
        { "qvx_api::McpStatus", R"({"status":"needs_approval"})", R"({"status":"needs_approval"})" },
        { "qvx_api::McpStatus", R"({"status":"disabled"})", R"({"status":"disabled"})" },
        { "qvx_api::McpStatus", R"({"error":"x"})", "error: missing field `status` at line 1 column 13" },
        { "qvx_api::McpStatus", R"({"status":1})",
            "error: invalid type: integer `1`, expected variant identifier at line 1 column 11" },
        { "qvx_api::McpStatus", R"({"status":"pending","status":"failed"})",
            "error: duplicate field `status` at line 1 column 28", R"({"status":"failed","error":""})" },
        { "qvx_api::McpStatus", R"("connected")",
            "error: invalid type: string \"connected\", expected internally tagged enum McpStatus at line 1 "
            "column 11" },
        { "qvx_api::McpStatus", R"(["failed","why",1])", R"({"status":"failed","error":"why"})" },
        { "qvx_api::McpStatus", R"(["pending",1])", R"({"status":"pending"})" },
        { "qvx_api::McpStatus", R"([])", "error: missing field `status` at line 1 column 2" },
        // The map: by name in byte order, failing whole.
        { "qvx_api::McpStatusMap",
            R"({"zed":{"status":"connected"},"alpha":{"status":"failed","error":"e"}})",
            R"({"alpha":{"status":"failed","error":"e"},"zed":{"status":"connected"}})" },
        { "qvx_api::McpStatusMap", R"({})", R"({})" },
        { "qvx_api::McpStatusMap", R"({"a":{"status":"connected"},"b":{}})",
            "error: missing field `status` at line 1 column 34" },
        { "qvx_api::McpStatusMap", R"([])",
            "error: invalid type: sequence, expected a map at line 1 column 0" },
    });
}

// Shows which members may be left out, which accept null, and how strictly counts are read. Only
// the name is required, so ["p"] is a whole plugin while [] fails.
TEST(InstalledPluginRecord, ReadsWithDefaults)
{
    // Unset optional members are not written at all, whereas defaulted ones appear with their
    // initial values. Several rows below therefore share this text.
    constexpr char const* only_name = R"({"name":"p","root":"","enabled":false,"components":{}})";
    // A null version counts as absent, but a null root or enabled is an error. Counts must be
    // unsigned integers: -1 and 1.5 fail both ways, while 2.0 fails from text and is taken as 2 in
    // the fourth text. The components come back sorted, "agents" before "skills", whatever order
    // they had in the input.
    run_cases({
        { "qvx_api::InstalledPlugin", R"({"name":"p"})", only_name },
        { "qvx_api::InstalledPlugin", R"({"name":"p","version":null,"extra":[{"deep":{}}]})", only_name },
        { "qvx_api::InstalledPlugin", R"({"name":"p","root":null})",
            "error: invalid type: null, expected a string at line 1 column 23" },
        { "qvx_api::InstalledPlugin", R"({"name":"p","enabled":null})",
            "error: invalid type: null, expected a boolean at line 1 column 26" },
        { "qvx_api::InstalledPlugin", R"({"version":"1"})",
            "error: missing field `name` at line 1 column 15" },
        { "qvx_api::InstalledPlugin",
            R"({"name":"p","version":"1","description":"d","author":"a","root":"/r","enabled":true,"source":"git","components":{"skills":2,"agents":0}})",
            R"({"name":"p","version":"1","description":"d","author":"a","root":"/r","enabled":true,"source":"git","components":{"agents":0,"skills":2}})" },
        { "qvx_api::InstalledPlugin", R"({"name":"p","components":{"skills":2.0}})",
            "error: invalid type: floating point `2.0`, expected u64 at line 1 column 38",
            R"({"name":"p","root":"","enabled":false,"components":{"skills":2}})" },
        { "qvx_api::InstalledPlugin", R"({"name":"p","components":{"skills":-1}})",
            "error: invalid value: integer `-1`, expected u64 at line 1 column 37" },
        { "qvx_api::InstalledPlugin", R"({"name":"p","components":{"skills":1.5}})",
            "error: invalid type: floating point `1.5`, expected u64 at line 1 column 38" },
        { "qvx_api::InstalledPlugin", R"({"name":"p","name":"q"})",
            "error: duplicate field `name` at line 1 column 18",
            R"({"name":"q","root":"","enabled":false,"components":{}})" },
        { "qvx_api::InstalledPlugin", R"(["p"])", only_name },
        { "qvx_api::InstalledPlugin", R"([])",
            "error: invalid length 0, expected struct InstalledPlugin with 8 elements at line 1 column 2" },
        { "qvx_api::InstalledPlugin[]", R"({})",
            "error: invalid type: map, expected a sequence at line 1 column 0" },
        { "qvx_api::InstalledPlugin[]", R"([])", R"([])" },
    });
}

}
