/*
 * Checks the plugin records in both directions: the case table reads and rewrites texts by type
 * name, and a last expectation writes a body built in code.
 */
#include <sdk/types/plugin.hpp>
#include <tests/support/case_table.hpp>

#include <base/json/codec.hpp>

using test_support::cases::run;

// In the components map a repeated key keeps its first position but takes the last value: skill 2,
// hook 1.5, skill 5 becomes skill 5.0, hook 1.5. Counts are doubles, hence the 5.0.
TEST(PluginRecords, FollowTheirTables)
{
    // The array row gives six elements yet reports length 7. Source, at index 6, is optional and
    // may be absent, so the count is the index of components, the first required place left
    // without a value.
    run({
        { "InstalledPlugin",
            R"({"components":{},"enabled":true,"root":"/p","name":"n","version":null,"x":1})",
            R"({"name":"n","root":"/p","enabled":true,"components":{}})" },
        { "InstalledPlugin",
            R"({"source":"s","name":"n","author":"a","description":"d","version":"1","root":"/p",)"
            R"("enabled":false,"components":{"skill":2,"hook":1.5,"skill":5}})",
            R"({"name":"n","version":"1","description":"d","author":"a","root":"/p","enabled":false,"source":"s",)"
            R"("components":{"skill":5.0,"hook":1.5}})" },
        { "InstalledPlugin", R"({"name":"n","root":"/p","components":{}})",
            "error: missing field `enabled` at line 1 column 40" },
        { "InstalledPlugin", R"({"name":"n","root":"/p","enabled":true,"components":null})",
            "error: invalid type: null, expected a map at line 1 column 56" },
        { "InstalledPlugin", R"({"name":"n","root":"/p","enabled":true,"components":{"a":"1"}})",
            "error: invalid type: string \"1\", expected f64 at line 1 column 60" },
        { "InstalledPlugin", R"(["n",null,null,null,"/p",true])",
            "error: invalid length 7, expected struct InstalledPlugin with 8 elements at line 1 column 30" },
        { "PluginSetEnabledResponse", R"({"ok":false,"more":1})", R"({"ok":false})" },
        { "PluginSetEnabledResponse", R"({})", "error: missing field `ok` at line 1 column 2" },
    });
    // Starts from a struct, so it checks the writer alone; false is still written, since enabled
    // is required.
    EXPECT_EQ(base::json::to_text(velquin::types::PluginSetEnabledBody { "n", false }),
        R"({"name":"n","enabled":false})");
}
