/*
 * Checks how agents and slash commands read from JSON and what they look like when written back.
 * The rows are plain data handed to the shared `run_cases`, which finds the record by its
 * registered name, with `[]` added for a list.
 */
#include <api/agent.hpp>
#include <api/json.hpp>

#include <tests/support/app_record_cases.hpp>

namespace {

using qvx_api::testing::run_cases;

// Covers the difference between a missing key and a null one, unknown keys, which are dropped, and
// records given as arrays. A missing `mode` reads as empty, but a null one is an error at column
// 23, the end of the null. In the last list the third command lacks its name, and column 46 is the
// brace that closes it.
TEST(AgentRecords, ReadAgentsAndCommands)
{
    // A row with a fourth string has a second outcome for the same input, with no position in its
    // error. A repeated `mode` shows the difference: reading the text refuses it at column 29,
    // where the second key ends, while the other reading keeps the last value, "y".
    run_cases({
        { "qvx_api::Agent", R"({"name":"build"})", R"({"name":"build","mode":"","hidden":false})" },
        { "qvx_api::Agent", R"({"name":"a","description":null})",
            R"({"name":"a","mode":"","hidden":false})" },
        { "qvx_api::Agent", R"({"name":"a","mode":null})",
            "error: invalid type: null, expected a string at line 1 column 23" },
        { "qvx_api::Agent", R"({"name":"a","hidden":"true"})",
            "error: invalid type: string \"true\", expected a boolean at line 1 column 27" },
        { "qvx_api::Agent",
            R"({"name":"a","description":"d","mode":"subagent","hidden":true,"temperature":0.2,"permission":{},"options":[],"model":{"providerID":"p"}})",
            R"({"name":"a","description":"d","mode":"subagent","hidden":true})" },
        { "qvx_api::Agent", R"(["a",null,"subagent"])", R"({"name":"a","mode":"subagent","hidden":false})" },
        { "qvx_api::Agent", R"([])",
            "error: invalid length 0, expected struct Agent with 4 elements at line 1 column 2" },
        { "qvx_api::Agent", R"(["a",null,"m",false,5])", "error: trailing characters at line 1 column 21",
            "error: invalid length 5, expected fewer elements in array" },
        { "qvx_api::Agent", R"({"name":"a","mode":"x","mode":"y"})",
            "error: duplicate field `mode` at line 1 column 29",
            R"({"name":"a","mode":"y","hidden":false})" },
        { "qvx_api::Agent[]", R"([{"name":"a"},{"name":"b","hidden":null}])",
            "error: invalid type: null, expected a boolean at line 1 column 39" },
        { "qvx_api::CommandInfo", R"({"name":"init"})", R"({"name":"init","skill":false})" },
        { "qvx_api::CommandInfo", R"({"name":"c","skill":null})",
            "error: invalid type: null, expected a boolean at line 1 column 24" },
        { "qvx_api::CommandInfo",
            R"({"name":"c","plugin":"tools","argumentHint":"<file>","template":"t","aliases":[]})",
            R"({"name":"c","argumentHint":"<file>","skill":false,"plugin":"tools"})" },
        { "qvx_api::CommandInfo", R"("c")",
            "error: invalid type: string \"c\", expected struct CommandInfo at line 1 column 3" },
        { "qvx_api::CommandInfo", R"([])",
            "error: invalid length 0, expected struct CommandInfo with 5 elements at line 1 column 2" },
        { "qvx_api::CommandInfo[]", R"([])", R"([])" },
        { "qvx_api::CommandInfo[]", R"([{"name":"a"},{"name":"b"},{"description":"c"}])",
            "error: missing field `name` at line 1 column 46" },
    });
}

}
