/*
 * Checks the MCP records by table: a row names a type, gives JSON text to read, and then the text
 * expected when the value is written back, or the error.
 */
#include <sdk/types/mcp.hpp>
#include <tests/support/case_table.hpp>

using test_support::cases::run;

TEST(McpRecords, StatusKeepsWhatItCannotRead)
{
    // The output shows which alternative took the input. A kind that reads writes status first and
    // drops extra keys, so error, status, x comes back as status, error. Unknown keeps the extra x
    // and its place, though 1.50 is printed as 1.5. Tags match by exact case, so "Connected" is
    // unknown. Broken JSON is still an error, as no value exists to keep.
    run({
        { "McpStatus", R"({"status":"connected","tools":3})", R"({"status":"connected"})" },
        { "McpStatus", R"({"status":"disabled"})", R"({"status":"disabled"})" },
        { "McpStatus", R"({"error":"e","status":"failed","x":1})", R"({"status":"failed","error":"e"})" },
        { "McpStatus", R"({"status":"needs_auth"})", R"({"status":"needs_auth"})" },
        { "McpStatus", R"({"status":"needs_approval"})", R"({"status":"needs_approval"})" },
        { "McpStatus", R"({"status":"needs_client_registration","error":"e"})",
            R"({"status":"needs_client_registration","error":"e"})" },
        { "McpStatus", R"({"status":"pending","attempt":3})", R"({"status":"pending","attempt":3.0})" },
        // Whatever no member reads stays as it came, key order and number forms included.
        { "McpStatus", R"({"status":"failed"})", R"({"status":"failed"})" },
        { "McpStatus", R"({"x":1.50,"status":"failed","error":7})",
            R"({"x":1.5,"status":"failed","error":7})" },
        { "McpStatus", R"({"status":"pending","attempt":"3"})", R"({"status":"pending","attempt":"3"})" },
        { "McpStatus", R"({"status":"Connected"})", R"({"status":"Connected"})" },
        { "McpStatus", R"({"state":"connected"})", R"({"state":"connected"})" },
        { "McpStatus", R"("connected")", R"("connected")" },
        { "McpStatus", R"({"status":)", "error: EOF while parsing a value at line 1 column 10" },
        { "McpToggle", R"([false])", R"({"enabled":false})" },
        { "McpToggle", R"({"enabled":"yes"})",
            "error: invalid type: string \"yes\", expected a boolean at line 1 column 16" },
    });
}
