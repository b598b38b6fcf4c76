/*
 * Checks the compaction section's round trip: number formatting, key order, the list form and the
 * type named in each error.
 */
#include <tests/support/case_table.hpp>

using test_support::cases::run;

// Whole numbers come back with a fraction, 120000 as 120000.0, while 2.5 is unchanged. A numeric
// string such as "2" is not converted but refused as not an f64.
TEST(ConfigCompaction, CarriesFloatsInTableOrder)
{
    // The last row has two outcomes for its repeated "auto" key. Reading the text directly meets
    // both keys and reports a duplicate, while a value parsed whole beforehand has kept just the
    // last one, {}, and reads without an error.
    run({
        { "ConfigCompaction", R"({"auto":{"enabled":false}})" },
        { "ConfigCompaction", R"({})" },
        { "ConfigCompaction", R"({"auto":{}})" },
        { "ConfigCompaction", R"({"auto":{"compactionThreshold":120000,"compactionThresholdPct":85}})",
            R"({"auto":{"compactionThresholdPct":85.0,"compactionThreshold":120000.0}})" },
        { "ConfigCompaction",
            R"({"auto":{"tailPreserveTurns":2.5,"summaryMaxTokens":1,"rehydrateFileCount":3}})",
            R"({"auto":{"tailPreserveTurns":2.5,"summaryMaxTokens":1.0,"rehydrateFileCount":3.0}})" },
        { "ConfigCompaction",
            R"({"micro":{"enabled":true,"maxToolResultTokens":1,"hotTailCount":2,"coldStorageBudgetTokens":3,"pruneEligibleMinTokens":4,"coldPreviewTokens":5,"later":[1]}})",
            R"({"micro":{"enabled":true,"maxToolResultTokens":1.0,"hotTailCount":2.0,"coldStorageBudgetTokens":3.0,"pruneEligibleMinTokens":4.0,"coldPreviewTokens":5.0}})" },
        { "ConfigCompaction", R"({"micro":{"hotTailCount":"2"}})",
            "error: invalid type: string \"2\", expected f64" },
        { "ConfigCompaction", R"([{"enabled":true}])", R"({"auto":{"enabled":true}})" },
        { "ConfigCompaction", R"("auto")",
            "error: invalid type: string \"auto\", expected struct ConfigCompaction" },
        { "ConfigCompaction", R"({"auto":"x"})",
            "error: invalid type: string \"x\", expected struct ConfigCompactionAuto" },
        { "ConfigCompaction", R"({"micro":1})",
            "error: invalid type: integer `1`, expected struct ConfigCompactionMicro" },
        { "ConfigCompaction", R"({"auto":null,"auto":{}})", "error: duplicate field `auto`",
            R"({"auto":{}})" },
    });
}
