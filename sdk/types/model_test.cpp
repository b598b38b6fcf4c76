#include <sdk/types/case_table.hpp>
#include <sdk/types/model.hpp>

using velquin::types::testing::run;

TEST(ModelRecords, FollowTheirTables)
{
    run({
        { "ModelApi", R"({"id":"a","url":null,"npm":"n","x":1})", R"({"id":"a","npm":"n"})" },
        { "ModelApi", R"({"npm":"n","url":"u","id":"a"})", R"({"id":"a","url":"u","npm":"n"})" },
        { "ModelApi", R"({"id":"a"})", "error: missing field `npm` at line 1 column 10" },
        { "ModelApi", R"(["a"])", "error: invalid length 1, expected struct ModelApi with 3 elements at line 1 column 5" },
        { "ModelCapabilitiesInput", R"({"pdf":false,"video":true,"image":false,"audio":true,"text":true})",
            R"({"text":true,"audio":true,"image":false,"video":true,"pdf":false})" },
        { "ModelCapabilitiesInput", R"({"text":true})", "error: missing field `audio` at line 1 column 13" },
        { "ModelCapabilitiesInput", R"({"text":null})", "error: invalid type: null, expected a boolean at line 1 column 12" },
        { "ModelCost", R"({"input":1,"output":2,"cache":{"read":0,"write":0},"experimentalOver200K":null})",
            R"({"input":1.0,"output":2.0,"cache":{"read":0.0,"write":0.0}})" },
        { "ModelCost", R"({"input":1,"output":2.5,"cache":{"read":0,"write":0},"experimentalOver200K":{"input":2,"output":4,"cache":[1,2]}})",
            R"({"input":1.0,"output":2.5,"cache":{"read":0.0,"write":0.0},)"
            R"("experimentalOver200K":{"input":2.0,"output":4.0,"cache":{"read":1.0,"write":2.0}}})" },
        { "ModelCost", R"({"input":1,"output":2})", "error: missing field `cache` at line 1 column 22" },
        { "ModelCost", R"({"input":"1"})", "error: invalid type: string \"1\", expected f64 at line 1 column 12" },
        { "ModelCost", R"(["1"])", "error: invalid type: string \"1\", expected f64 at line 1 column 4" },
        { "ModelCostExperimentalOver200K", R"({"input":1,"cache":{"read":0,"write":0}})",
            "error: missing field `output` at line 1 column 40" },
        { "ModelStatus", R"("beta")", R"("beta")" },
        { "ModelStatus", R"("BETA")", R"("BETA")" },
        { "ModelStatus", R"("")", R"("")" },
        { "ModelStatus", R"({"deprecated":null})", R"("deprecated")" },
        { "ModelStatus", R"({"deprecated":1})", "error: data did not match any variant of untagged enum ModelStatus at line 1 column 16" },
        { "ModelStatus", R"(true)", "error: data did not match any variant of untagged enum ModelStatus at line 1 column 4" },
    });
}
