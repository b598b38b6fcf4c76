/*
 * Checks the memory and verification records, which are plain records and not unions, so a
 * mismatch is reported with the exact value and the type expected. Rows without an expected output
 * should come back unchanged.
 */
#include <tests/support/case_table.hpp>

using test_support::cases::run;

TEST(ConfigMemory, MemoryAndVerification)
{
    // Null means absent, so {"agent":null} is written as {}; inside "team" a null is data and
    // stays. The threshold is a signed 64-bit integer: 3.0 is refused although whole,
    // 9223372036854775807 is the largest accepted, and one more is an invalid value, not an
    // invalid type.
    run({
        { "ConfigMemory", R"({"enabled":true,"team":{"b":1,"a":[true],"c":null}})" },
        { "ConfigMemory", R"({"team":{}})" },
        { "ConfigMemory", R"({"team":"x"})", "error: invalid type: string \"x\", expected a map" },
        { "ConfigMemory", R"({"team":[]})", "error: invalid type: sequence, expected a map" },
        { "ConfigMemory", R"({"recall":false,"enabled":true})", R"({"enabled":true,"recall":false})" },
        { "ConfigMemory", R"({"extraction":true,"consolidation":false,"model":"m","team":null})",
            R"({"extraction":true,"consolidation":false,"model":"m"})" },
        { "ConfigMemory", R"(true)", "error: invalid type: boolean `true`, expected struct ConfigMemory" },
        { "ConfigVerification", R"({"threshold":3})" },
        { "ConfigVerification", R"({"threshold":-1})" },
        { "ConfigVerification", R"({"threshold":0.7})",
            "error: invalid type: floating point `0.7`, expected i64" },
        { "ConfigVerification", R"({"threshold":3.0})",
            "error: invalid type: floating point `3.0`, expected i64" },
        { "ConfigVerification", R"({"threshold":9223372036854775807})" },
        { "ConfigVerification", R"({"threshold":9223372036854775808})",
            "error: invalid value: integer `9223372036854775808`, expected i64" },
        { "ConfigVerification", R"({"agent":null})", R"({})" },
        { "ConfigVerification", R"([true,5,"v"])", R"({"enabled":true,"threshold":5,"agent":"v"})" },
        { "ConfigVerification", R"("on")",
            "error: invalid type: string \"on\", expected struct ConfigVerification" },
    });
}
