/*
 * Checks how the memory records are read and written. The first test runs JSON texts through a
 * table of type, input and expected output or error; the second builds values in code and checks
 * the URL query and the request body made from them.
 */
#include <sdk/types/memory.hpp>
#include <tests/support/case_table.hpp>

#include <base/json/codec.hpp>
#include <base/json/query.hpp>

using test_support::cases::run;

TEST(MemoryRecords, FollowTheirTables)
{
    // The first row gives its keys in reverse with an extra x, so the reordered output proves that
    // the builtin record read it; -2 passes because the counts are signed. A count of 1.5 does not
    // fit an integer, so that overview stays raw. Outside the union the same kinds of failure are
    // errors, and a missing key is reported at the closing brace: {"occurredAt":"x"} is 18
    // characters long, hence column 18.
    run({
        { "MemoryOverview",
            R"({"rules":["r"],"memories":-2,"records":9,"embedder":"gateway","store":"s","status":"builtin","x":1})",
            R"({"status":"builtin","store":"s","embedder":"gateway","records":9,"memories":-2,"rules":["r"]})" },
        { "MemoryOverview",
            R"({"status":"builtin","store":"s","embedder":"","records":0,"memories":0,"rules":[]})",
            R"({"status":"builtin","store":"s","embedder":"","records":0,"memories":0,"rules":[]})" },
        // A member that cannot be read keeps the whole overview as it came.
        { "MemoryOverview", R"({"status":"builtin","store":"s","embedder":"hash","records":0,"memories":0})",
            R"({"status":"builtin","store":"s","embedder":"hash","records":0,"memories":0})" },
        { "MemoryOverview",
            R"({"status":"builtin","store":"s","embedder":"hash","records":1.5,"memories":0,"rules":[]})",
            R"({"status":"builtin","store":"s","embedder":"hash","records":1.5,"memories":0,"rules":[]})" },
        { "MemoryOverview",
            R"({"status":"builtin","store":"s","embedder":1,"records":0,"memories":0,"rules":[]})",
            R"({"status":"builtin","store":"s","embedder":1,"records":0,"memories":0,"rules":[]})" },
        { "MemoryOverview", R"({"message":"m","status":"off"})", R"({"status":"off","message":"m"})" },
        { "MemoryOverview", R"({"status":"external","message":"m"})",
            R"({"status":"external","message":"m"})" },
        { "MemoryOverview", R"({"status":"off"})", R"({"status":"off"})" },
        { "MemoryOverview", R"({"status":"Off","message":"m"})", R"({"status":"Off","message":"m"})" },
        { "MemoryOverview", R"([1,2])", R"([1,2])" },
        { "MemoryOverviewBuiltinEmbedder", R"(1)",
            "error: data did not match any variant of untagged enum MemoryOverviewBuiltinEmbedder at line 1 "
            "column 1" },
        { "MemoryHit", R"({"text":"t","occurredAt":null})", R"({"text":"t"})" },
        { "MemoryHit", R"({"occurredAt":"2026-01-01","text":"t"})",
            R"({"text":"t","occurredAt":"2026-01-01"})" },
        { "MemoryHit", R"({"occurredAt":"x"})", "error: missing field `text` at line 1 column 18" },
        { "MemoryForgetResult", R"({"memories":["a"],"dryRun":true,"query":"q"})",
            R"({"query":"q","dryRun":true,"memories":["a"]})" },
        { "MemoryForgetResult", R"({"query":"q","memories":[]})",
            "error: missing field `dryRun` at line 1 column 27" },
    });
}

TEST(MemoryRecords, WriteTheSearchAndTheForgetBody)
{
    using velquin::types::MemoryForgetBody;
    using velquin::types::MemorySearchQuery;
    // A raw & would begin a new parameter, so it becomes %26, and the space becomes +. An absent
    // limit writes no key at all.
    EXPECT_EQ(base::json::to_query(MemorySearchQuery { "a b&c", std::nullopt }), "query=a+b%26c");
    // The sign is written as it stands; the query writer applies no lower bound to limit.
    EXPECT_EQ(base::json::to_query(MemorySearchQuery { "q", -5 }), "query=q&limit=-5");
    // Absent and false are different values here: nullopt leaves dryRun out, whereas the next
    // line's false is written.
    EXPECT_EQ(base::json::to_text(MemoryForgetBody { "q", std::nullopt }), R"({"query":"q"})");
    EXPECT_EQ(base::json::to_text(MemoryForgetBody { "q", false }), R"({"query":"q","dryRun":false})");
}
