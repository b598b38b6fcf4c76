/*
 * Runs the agent settings and the agent and mode tables through the shared case table, with the
 * weight on keys the records do not name. A row with two texts expects its input back unchanged,
 * and a third gives a different result or an error. A fourth gives the result for input that was
 * first turned into a value, where a repeated key has already collapsed to its last entry.
 */
#include <tests/support/case_table.hpp>

using test_support::cases::run;

// Named and extra keys follow different rules. A null "model" vanishes but a null "name" stays,
// and named keys move ahead of extras. A repeated "model" is an error when read from text, even if
// the first was null, while of two "review" entries the last wins.
TEST(ConfigAgent, SettingsKeepTheirExtraKeys)
{
    // The message names only the enum, not the value that failed. A mode may be a string or an
    // object such as {"all":null}, which is written back as "all"; {"all":1} and 3 fit neither
    // form.
    constexpr char const* no_mode = "error: data did not match any variant of untagged enum AgentConfigMode";
    // Key names are case-sensitive, so "Model" and "Plan" end up among the extras. Step counts
    // must be whole numbers but may be negative: 2.5 fails and -1 passes. These records refuse an
    // array, which ApiErrorData accepts.
    run({
        { "AgentConfig", R"({})" },
        { "AgentConfig", R"({"maxSteps":25})" },
        { "AgentConfig", R"({"maxSteps":10,"steps":5})", R"({"steps":5,"maxSteps":10})" },
        { "AgentConfig", R"({"temperature":1,"top_p":0.9})", R"({"temperature":1.0,"top_p":0.9})" },
        { "AgentConfig", R"({"steps":2.5})", "error: invalid type: floating point `2.5`, expected i64" },
        { "AgentConfig", R"({"steps":-1})" },
        { "AgentConfig", R"({"name":null,"model":"m"})", R"({"model":"m","name":null})" },
        { "AgentConfig", R"({"model":null})", R"({})" },
        { "AgentConfig", R"({"tools":{"bash":true,"edit":false}})" },
        { "AgentConfig", R"({"tools":{"bash":null}})", "error: invalid type: null, expected a boolean" },
        { "AgentConfig", R"({"options":{"thinking":null}})" },
        { "AgentConfig", R"({"mode":"review"})" },
        { "AgentConfig", R"({"mode":{"all":null}})", R"({"mode":"all"})" },
        { "AgentConfig", R"({"mode":{"all":1}})", no_mode },
        { "AgentConfig", R"({"mode":3})", no_mode },
        { "AgentConfig", R"({"mode":null})", R"({})" },
        { "AgentConfig", R"({"model":null,"model":"b"})", "error: duplicate field `model`",
            R"({"model":"b"})" },
        { "AgentConfig", R"({"Model":"x","hidden":"no"})",
            "error: invalid type: string \"no\", expected a boolean" },
        { "AgentConfig", R"({"Model":"x","z":{"deep":[1,{"a":2}]},"model":"m"})",
            R"({"model":"m","Model":"x","z":{"deep":[1,{"a":2}]}})" },
        { "AgentConfig",
            R"({"model":"m","temperature":0.2,"top_p":1.5,"prompt":"p","tools":{},"disable":false,"description":"d","mode":"subagent","hidden":true,"slim":false,"options":{},"color":"#fff","steps":1,"maxSteps":2,"permission":{"edit":"deny"}})" },
        { "AgentConfig", R"({"permission":"allow"})" },
        { "AgentConfig", R"({"permission":{"write":null}})",
            "error: data did not match any variant of untagged enum PermissionConfig" },
        { "AgentConfig", R"([])", "error: invalid type: sequence, expected struct AgentConfig" },
        { "AgentConfig", R"("a")", "error: invalid type: string \"a\", expected struct AgentConfig" },
        { "ConfigAgent", R"({})" },
        { "ConfigAgent", R"({"build":{},"plan":{"model":"m"}})", R"({"plan":{"model":"m"},"build":{}})" },
        { "ConfigMode", R"({"plan":{"model":"m"},"build":{}})", R"({"build":{},"plan":{"model":"m"}})" },
        { "ConfigAgent", R"({"plan":null})", R"({})" },
        { "ConfigAgent", R"({"plan":{}})" },
        { "ConfigAgent", R"({"review":{"model":"m"},"plan":{}})", R"({"plan":{},"review":{"model":"m"}})" },
        // A failing extra agent is read once the table has closed, and told there.
        { "ConfigAgent", R"({"review":null,"plan":{}})",
            "error: invalid type: null, expected struct AgentConfig at line 1 column 25" },
        { "ConfigAgent", R"({"review":{"steps":1},"review":{"steps":2}})", R"({"review":{"steps":2}})" },
        { "ConfigAgent", R"({"general":{},"explore":{},"title":{},"summary":{},"compaction":{},"Plan":{}})" },
        { "ConfigMode", R"({"general":{}})" },
        { "ConfigAgent", R"({"plan":null,"plan":{}})", "error: duplicate field `plan`", R"({"plan":{}})" },
        { "ConfigAgent", R"([])", "error: invalid type: sequence, expected struct ConfigAgent" },
        { "ConfigMode", R"(1)", "error: invalid type: integer `1`, expected struct ConfigMode" },
    });
}
