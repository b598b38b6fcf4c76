#include <sdk/types/case_table.hpp>

namespace {

using velquin::types::testing::Case;
using velquin::types::testing::run;
using velquin::types::testing::same;

}

TEST(AssistantMessageRecords, ReadAndWriteBackByTheirTables)
{
    run({
        { "AssistantMessageTokens", R"({"input":10,"output":2,"reasoning":0,"cache":{"read":1,"write":0.5},"x":1})",
            R"({"input":10.0,"output":2.0,"reasoning":0.0,"cache":{"read":1.0,"write":0.5}})" },
        { "AssistantMessageTokens", R"({"input":10,"output":2,"cache":{"read":1,"write":0}})",
            "error: missing field `reasoning` at line 1 column 52" },
        { "AssistantMessageTokens", R"({"input":"10","output":2,"reasoning":0,"cache":{"read":1,"write":0}})",
            "error: invalid type: string \"10\", expected f64 at line 1 column 13" },
        { "AssistantMessageTokens", R"([1,2,3,[4,5]])", R"({"input":1.0,"output":2.0,"reasoning":3.0,"cache":{"read":4.0,"write":5.0}})" },
        { "AssistantMessageTokensCache", R"({"write":1})", "error: missing field `read` at line 1 column 11" },
        { "AssistantMessageTokensCache", R"({"read":1e300,"write":-0.0})", R"({"read":1e+300,"write":-0.0})" },
    });
}
