/*
 * Feeds JSON texts to the agent records by type name and compares the text written back, or the
 * error with its position.
 */
#include <sdk/types/agent.hpp>
#include <tests/support/case_table.hpp>

using test_support::cases::run;

// The accepted cases show that key order in the input does not matter, that unknown keys and nulls
// vanish, and that a temperature of 0 returns as 0.0. A whole number is required for `steps`, so
// 25.0 is refused while -1 passes.
TEST(AgentRecords, FollowTheirTables)
{
    // For a short array the length in the error is the position of the first required member that
    // is missing, not the number of elements given. After ["n"] the description at position 1 may
    // be absent, but mode at position 2 may not, so the error says 2. After three elements the
    // next required one is permission at 9, and after ten it is options at 12. Thirteen elements
    // are enough, because `steps` is optional.
    run({
        { "Agent",
            R"({"options":{},"permission":[],"mode":"primary","name":"build","description":null,"model":null,"steps":null,"x":1})",
            R"({"name":"build","mode":"primary","permission":[],"options":{}})" },
        { "Agent",
            R"({"steps":25,"options":{"b":1,"a":2.0},"prompt":"p","model":{"providerID":"p","modelID":"m"},"permission":[],)"
            R"("color":"red","temperature":0,"topP":0.95,"slim":false,"hidden":true,"native":true,"mode":"Primary",)"
            R"("description":"d","name":"n"})",
            R"({"name":"n","description":"d","mode":"Primary","native":true,"hidden":true,"slim":false,"topP":0.95,)"
            R"("temperature":0.0,"color":"red","permission":[],"model":{"modelID":"m","providerID":"p"},"prompt":"p",)"
            R"("options":{"b":1,"a":2.0},"steps":25})" },
        { "Agent", R"({"name":"n","mode":"all","permission":[],"options":{},"steps":-1})",
            R"({"name":"n","mode":"all","permission":[],"options":{},"steps":-1})" },
        { "Agent", R"({"name":"n","mode":"all","permission":[],"options":{},"steps":25.0})",
            "error: invalid type: floating point `25.0`, expected i64 at line 1 column 66" },
        { "Agent", R"({"name":"n","mode":1})",
            "error: data did not match any variant of untagged enum AgentConfigMode at line 1 column 20" },
        { "Agent", R"({"name":"n","mode":"all","options":{}})",
            "error: missing field `permission` at line 1 column 38" },
        { "Agent", R"({"name":"n","mode":"all","permission":[],"options":null})",
            "error: invalid type: null, expected a map at line 1 column 55" },
        { "Agent", R"(["n",null,"all",null,null,null,null,null,null,[]])",
            "error: invalid length 12, expected struct Agent with 14 elements at line 1 column 49" },
        { "Agent", "[]",
            "error: invalid length 0, expected struct Agent with 14 elements at line 1 column 2" },
        { "Agent", R"(["n"])",
            "error: invalid length 2, expected struct Agent with 14 elements at line 1 column 5" },
        { "Agent", R"(["n","d","all"])",
            "error: invalid length 9, expected struct Agent with 14 elements at line 1 column 15" },
        { "Agent", R"(["n",null,"all",null,null,null,null,null,null,[],null,null,{}])",
            R"({"name":"n","mode":"all","permission":[],"options":{}})" },
        { "AgentModel", R"({"providerID":"p"})", "error: missing field `modelID` at line 1 column 18" },
    });
}
