/*
 * Checks the small configuration sections by reading each input both from text and from a parsed
 * value, then comparing what is written back or the error. A second test looks at the typed
 * results directly, which the written form cannot show.
 */
#include <sdk/types/config_server.hpp>
#include <tests/support/case_table.hpp>

using test_support::cases::run;

// A port is bound only by the signed 64-bit range: 9223372036854775807 passes and one more fails,
// while 4096.0 and 1e3 are refused as floats although they are whole numbers.
TEST(ConfigServer, SectionsEnumsAndUnions)
{
    // A row with two strings expects its input back unchanged; a third gives the result, and a
    // fourth the result from the parsed value where it differs. Parsing has already merged
    // duplicate keys, so a port given as 1 and then 2 fails as text but yields 2 as a value. An
    // enum's object form such as {"auto":null} works for known spellings only; unknown ones must
    // be plain strings.
    run({
        { "ServerConfig", R"({"port":4096,"mdns":false})" },
        { "ServerConfig", R"({"port":-1,"hostname":"h","cors":[]})" },
        { "ServerConfig", R"({"port":70000})" },
        { "ServerConfig", R"({"port":4096.0})",
            "error: invalid type: floating point `4096.0`, expected i64" },
        { "ServerConfig", R"({"port":1e3})", "error: invalid type: floating point `1000.0`, expected i64" },
        { "ServerConfig", R"({"port":9223372036854775808})",
            "error: invalid value: integer `9223372036854775808`, expected i64" },
        { "ServerConfig", R"({"port":9223372036854775807})" },
        { "ServerConfig", R"({"port":null})", R"({})" },
        { "ServerConfig", R"({"port":1,"port":2})", "error: duplicate field `port`", R"({"port":2})" },
        { "ServerConfig", R"([1,"h",true,["*"]])", R"({"port":1,"hostname":"h","mdns":true,"cors":["*"]})" },
        { "ServerConfig", R"([1,"h",true,["*"],5])", "error: trailing characters",
            "error: invalid length 5, expected fewer elements in array" },
        { "ConfigWatcher", R"({"ignore":["target"],"poll":true})", R"({"ignore":["target"]})" },
        { "ConfigWorktree", R"({"symlinkDirectories":[],"sparsePaths":["src"]})",
            R"({"sparsePaths":["src"],"symlinkDirectories":[]})" },
        { "ConfigWorktree", R"({"sparsePaths":["a",1]})",
            "error: invalid type: integer `1`, expected a string" },
        { "ConfigWorktree", R"({"sparsePaths":["a",null]})", "error: invalid type: null, expected a string" },
        { "ConfigShare", R"("auto")" },
        { "ConfigShare", R"("public")" },
        { "ConfigShare", R"(1)", "error: data did not match any variant of untagged enum ConfigShare" },
        { "ConfigShare", R"({"auto":null})", R"("auto")" },
        { "ConfigShare", R"({"public":null})",
            "error: data did not match any variant of untagged enum ConfigShare" },
        { "ConfigShare", R"({"auto":1})",
            "error: data did not match any variant of untagged enum ConfigShare" },
        { "ConfigCache", R"({"ttl":"30s"})" },
        { "ConfigCache", R"({"ttl":"5m"})" },
        { "ConfigCache", R"({"ttl":{"1h":null}})", R"({"ttl":"1h"})" },
        { "ConfigSandboxBackend", R"("landlock")" },
        { "ConfigSandboxBackend", R"("None")" },
        { "ConfigAutoupdate", "false" },
        { "ConfigAutoupdate", R"("notify")" },
        { "ConfigAutoupdate", "0",
            "error: data did not match any variant of untagged enum ConfigAutoupdate" },
        { "ConfigToolSearch", "true" },
        { "ConfigToolSearch", "10", "10.0" },
        { "ConfigToolSearch", "0.25" },
        { "ConfigToolSearch", R"("auto")",
            "error: data did not match any variant of untagged enum ConfigToolSearch" },
        { "ConfigEnterprise", R"({})" },
        { "ConfigEnterprise", R"({"url":"https://e.example"})" },
    });
}

// Both texts would round trip alike, so only this test tells a recognised member from a merely
// preserved text.
TEST(ConfigServer, KnownMembersAreTyped)
{
    auto share = base::json::read<velquin::types::ConfigShare>(R"("disabled")");
    ASSERT_TRUE(share.has_value());
    EXPECT_EQ(*share, velquin::types::ConfigShareTraits::Known::disabled);
    auto other = base::json::read<velquin::types::ConfigSandboxBackend>(R"("None")");
    ASSERT_TRUE(other.has_value());
    // Spellings are compared with their case: "None" is not the known "none", yet it reads without
    // error and keeps its capital.
    EXPECT_FALSE(other->known());
    EXPECT_EQ(other->text(), "None");
}
