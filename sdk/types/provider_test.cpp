#include <sdk/types/provider.hpp>
#include <sdk/types/case_table.hpp>

#include <base/json/codec.hpp>

using velquin::types::testing::run;

TEST(ProviderRecords, ModelRef)
{
    run({
        { "ModelRef", R"({"modelID":"m","x":1,"providerID":"p"})", R"({"providerID":"p","modelID":"m"})" },
        { "ModelRef", R"(["p","m"])", R"({"providerID":"p","modelID":"m"})" },
        { "ModelRef", R"({"providerId":"p","modelID":"m"})", "error: missing field `providerID` at line 1 column 32" },
        { "ModelRef", R"({})", "error: missing field `providerID` at line 1 column 2" },
        { "ModelRef", R"({"providerID":"p"})", "error: missing field `modelID` at line 1 column 18" },
        { "ModelRef", R"(["p"])", "error: invalid length 1, expected struct ModelRef with 2 elements at line 1 column 5" },
    });
    EXPECT_EQ(base::json::to_text(velquin::types::ModelRef { "p", "m" }), R"({"providerID":"p","modelID":"m"})");
}
