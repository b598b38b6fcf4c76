/*
 * Checks which form an MCP entry takes and what is left of it when written back. Rows cover remote
 * entries, then local ones, then toggles and inputs that fit nothing, with the oauth union and the
 * remote record tested alone at the end. The written form shows which alternative was chosen,
 * since server forms start with "type" and a toggle has none.
 */
#include <tests/support/case_table.hpp>

using test_support::cases::run;

TEST(ConfigMcp, EntriesChooseTheirFormByType)
{
    // One message serves for wrong types, missing keys and values that are no object, because the
    // reader does not tell which form refused or why.
    constexpr char const* no_entry = "error: data did not match any variant of untagged enum McpEntry";
    // A timeout must be an integer: -1 passes, while 1.5 and 1e3 are refused as floating point.
    // The 1e3 row also has "enabled", so it survives as a toggle and loses its url. A repeated url
    // takes the last value, "b", even from text, since the entry is parsed whole before a form is
    // tried. [false] is a toggle read by position.
    run({
        { "McpEntry", R"({"type":"remote","url":"https://m.example"})" },
        { "McpEntry", R"({"url":"u","type":"remote","x":1})", R"({"type":"remote","url":"u"})" },
        { "McpEntry", R"({"type":"remote","enabled":false})", R"({"enabled":false})" },
        { "McpEntry", R"({"type":"remote","url":5})", no_entry },
        { "McpEntry", R"({"type":"remote","url":"u","timeout":-1})" },
        { "McpEntry", R"({"type":"remote","url":"u","timeout":1.5})", no_entry },
        { "McpEntry", R"({"type":"remote","url":"u","timeout":1e3,"enabled":true})", R"({"enabled":true})" },
        { "McpEntry", R"({"type":"remote","url":"u","oauth":false})" },
        { "McpEntry", R"({"type":"remote","url":"u","oauth":true})" },
        { "McpEntry", R"({"type":"remote","url":"u","oauth":{}})" },
        { "McpEntry", R"({"type":"remote","url":"u","oauth":"none"})", no_entry },
        { "McpEntry", R"({"type":"remote","url":"u","headers":{"A":1}})", no_entry },
        { "McpEntry", R"({"type":"remote","url":"u","headers":{}})" },
        { "McpEntry",
            R"({"timeout":5,"oauth":{"scope":"s","clientId":"c"},"headers":{"Authorization":"t"},"enabled":true,"url":"u","type":"remote"})",
            R"({"type":"remote","url":"u","enabled":true,"headers":{"Authorization":"t"},"oauth":{"clientId":"c","scope":"s"},"timeout":5})" },
        { "McpEntry", R"({"type":"remote","url":"a","url":"b"})", R"({"type":"remote","url":"b"})" },
        { "McpEntry",
            R"({"command":["srv"],"type":"local","timeout":10,"environment":{"K":"v"},"enabled":true})",
            R"({"type":"local","command":["srv"],"environment":{"K":"v"},"enabled":true,"timeout":10})" },
        { "McpEntry", R"({"type":"local","command":"srv"})", no_entry },
        { "McpEntry", R"({"type":"Local","command":["srv"],"enabled":true})", R"({"enabled":true})" },
        { "McpEntry", R"({"enabled":true})" },
        { "McpEntry", R"({"enabled":"yes"})", no_entry },
        { "McpEntry", R"({})", no_entry },
        { "McpEntry", R"("srv")", no_entry },
        { "McpEntry", "null", no_entry },
        { "McpEntry", R"([false])", R"({"enabled":false})" },
        { "McpRemoteConfigOauth", R"({"clientId":"c","clientSecret":"s","scope":"x"})" },
        { "McpRemoteConfigOauth", R"({"clientId":1})",
            "error: data did not match any variant of untagged enum McpRemoteConfigOauth" },
        { "McpRemoteConfig", R"([])",
            "error: invalid length 0, expected struct McpRemoteConfig with 5 elements" },
    });
}
