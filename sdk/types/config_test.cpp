/*
 * Checks the whole configuration record: its key table, its array form and an exact round trip of
 * a large fixture, and also the small tag_only helper. The table rows go through the shared
 * runner, which reads each input as text and as a parsed value. The fixture test adds what rows
 * cannot show, namely the typed members and the alternatives chosen for hooks.
 */
#include <sdk/types/config.hpp>
#include <tests/support/case_table.hpp>

#include <fstream>
#include <sstream>

namespace json = base::json;
using test_support::cases::run;

// Unknown top-level keys vanish and null counts as absent, but a null still uses up its key: a
// model of null followed by "b" is a duplicate. Maps are laxer than records: a repeated tool name
// takes the last value and keeps its first place.
TEST(Config, TopLevelKeys)
{
    // An error is compared with its position only where the row names one. For an untagged
    // mismatch the column is the last character of the refused value, as in {"logLevel":3 }, where
    // the 3 stands in column 13.
    run({
        { "Config", R"({})" },
        { "Config", R"({"later":{"a":[1,{"b":null}]},"x":1})", R"({})" },
        { "Config", R"({"model":"a","model":"b"})", "error: duplicate field `model` at line 1 column 20",
            R"({"model":"b"})" },
        { "Config", R"({"model":null,"model":"b"})", "error: duplicate field `model`", R"({"model":"b"})" },
        { "Config", R"({"model":null})", R"({})" },
        { "Config", R"({"worktree":{},"model":"m","$schema":"s","logLevel":"WARN"})",
            R"({"$schema":"s","logLevel":"WARN","model":"m","worktree":{}})" },
        { "Config", R"([])", R"({})" },
        { "Config", R"([null,"INFO"])", R"({"logLevel":"INFO"})" },
        { "Config", R"({"tools":{"bash":true,"edit":false,"bash":false}})",
            R"({"tools":{"bash":false,"edit":false}})" },
        { "Config", R"({} {})", "error: trailing characters at line 1 column 4" },
        { "Config", R"({},)", "error: trailing characters at line 1 column 3" },
        { "Config", R"({"logLevel":"info"})" },
        { "Config", R"({"logLevel":{"DEBUG":null}})", R"({"logLevel":"DEBUG"})" },
        { "Config", R"({"logLevel":3})", "error: data did not match any variant of untagged enum LogLevel" },
        { "Config", R"({"logLevel":3 })",
            "error: data did not match any variant of untagged enum LogLevel at line 1 column 13" },
        { "Config", "{\"logLevel\":\n[] }",
            "error: data did not match any variant of untagged enum LogLevel at line 2 column 2" },
        { "Config", R"({"model":1})", "error: invalid type: integer `1`, expected a string" },
        { "Config", R"({"sandbox":"yes"})", "error: invalid type: string \"yes\", expected a boolean" },
        { "Config", R"({"env":[]})", "error: invalid type: sequence, expected a map" },
        { "Config", R"({"env":{"A":null}})", "error: invalid type: null, expected a string" },
        { "Config", R"({"sandboxWritablePaths":[null]})", "error: invalid type: null, expected a string" },
        { "Config", R"({"share":true})",
            "error: data did not match any variant of untagged enum ConfigShare" },
        { "Config", R"({"mcp":{"s":null}})",
            "error: data did not match any variant of untagged enum McpEntry" },
        { "Config", R"({"mcp":{"a":{"enabled":"yes"}}})",
            "error: data did not match any variant of untagged enum McpEntry at line 1 column 29" },
        { "Config", R"({"share":true , "x":1})",
            "error: data did not match any variant of untagged enum ConfigShare at line 1 column 13" },
        { "Config", R"({"hooks":{"Stop":[{"hooks":[{"type":"shell"},null]}]}})" },
        { "Config", R"("config")", "error: invalid type: string \"config\", expected struct Config" },
        { "Config", R"({"plugin":[],"instructions":[],"enabledMcpjsonServers":[],"env":{},"tools":{}})",
            R"({"plugin":[],"enabledMcpjsonServers":[],"instructions":[],"tools":{},"env":{}})" },
    });
}

// Pins the number of rows in the configuration's table and that worktree is the last one. A new
// key therefore changes this test as well.
TEST(Config, ArrayFormHasFiftyOneElements)
{
    std::string nulls;
    // Fifty nulls leave the first fifty members absent, so the next element lands in the
    // fifty-first.
    for (int i = 0; i < 50; ++i)
        nulls += "null,";
    // In the first row ignore is dropped, which shows that the last element is a worktree and not
    // a watcher. Column 257 follows from one bracket, 250 characters of nulls, another null and
    // its comma: the 52nd element starts right after them.
    run({
        { "Config", "[" + nulls + R"({"ignore":[]}])", R"({"worktree":{}})" },
        { "Config", "[" + nulls + R"({"sparsePaths":[]}])", R"({"worktree":{"sparsePaths":[]}})" },
        { "Config", "[" + nulls + "null,null]", "error: trailing characters at line 1 column 257",
            "error: invalid length 52, expected fewer elements in array" },
    });
}

TEST(Config, LargeConfigurationRoundTripsExactly)
{
    std::ifstream file("sdk/types/testdata/config-large.json");
    // Stops here when the file cannot be opened, so that an empty text is not mistaken for a
    // parsing error.
    ASSERT_TRUE(file) << "run from the project root";
    std::stringstream text;
    text << file.rdbuf();

    auto config = json::read<velquin::types::Config>(text.str());
    ASSERT_TRUE(config.has_value()) << config.error().text();
    auto parsed = json::parse(text.str());
    ASSERT_TRUE(parsed.has_value());
    // Comparing with the rewritten fixture takes its layout out of the test but not its content: a
    // top-level key unknown to the record would be dropped and make the texts differ.
    EXPECT_EQ(json::to_text(*config), json::write(*parsed));

    // What the application reads back from the written value.
    json::Value written = json::to_value(*config);
    EXPECT_EQ(written.at("model").as_string(), "acme/acme-large");
    auto const& automatic = written.at("compaction").at("auto");
    EXPECT_TRUE(automatic.at("enabled").as_bool());
    EXPECT_EQ(automatic.at("compactionThreshold").as_double(), 120000.0);
    EXPECT_EQ(automatic.at("compactionThresholdPct").as_double(), 85.0);

    // The hooks that fit no form stayed raw.
    auto const& stop = config->hooks->find("Stop")->front().hooks;
    // Must stop on failure, since the checks after it index up to element 3.
    ASSERT_EQ(stop.size(), 4u);
    // Index 4 is the raw alternative of a hook, so adding or moving alternatives before it changes
    // these numbers.
    EXPECT_EQ(stop[1].index(), 4u);
    EXPECT_EQ(stop[2].index(), 4u);
    EXPECT_EQ(stop[3].index(), 3u);
}

TEST(Config, TagOnly)
{
    EXPECT_EQ(json::write(velquin::types::tag_only("server.reset")), R"({"type":"server.reset"})");
    // An empty tag is written as it is; the type key is not left out.
    EXPECT_EQ(json::write(velquin::types::tag_only("")), R"({"type":""})");
}
