/*
 * Checks model references in both directions through the case table, then checks how credentials
 * are written, using Auth values built in code. The second test only writes.
 */
#include <sdk/types/provider.hpp>
#include <tests/support/case_table.hpp>

#include <base/json/codec.hpp>

#include <limits>

using test_support::cases::run;

// The object and the array form give the same output, with providerID first.
TEST(ProviderRecords, ModelRef)
{
    // The miscased providerId counts as an unknown key and is skipped, so the error is about the
    // missing providerID and sits at the closing brace, column 32.
    run({
        { "ModelRef", R"({"modelID":"m","x":1,"providerID":"p"})", R"({"providerID":"p","modelID":"m"})" },
        { "ModelRef", R"(["p","m"])", R"({"providerID":"p","modelID":"m"})" },
        { "ModelRef", R"({"providerId":"p","modelID":"m"})",
            "error: missing field `providerID` at line 1 column 32" },
        { "ModelRef", R"({})", "error: missing field `providerID` at line 1 column 2" },
        { "ModelRef", R"({"providerID":"p"})", "error: missing field `modelID` at line 1 column 18" },
        { "ModelRef", R"(["p"])",
            "error: invalid length 1, expected struct ModelRef with 2 elements at line 1 column 5" },
    });
    EXPECT_EQ(
        base::json::to_text(velquin::types::ModelRef { "p", "m" }), R"({"providerID":"p","modelID":"m"})");
}

// Unset optional fields are left out, but expires is required and is written even when it is NaN;
// JSON has no such number, so it becomes null. The whole value 1700000000000 gains .0 because
// expires is a double.
TEST(ProviderRecords, AuthForms)
{
    using namespace velquin::types;
    struct Row {
        Auth auth;
        std::string text;
    };
    // The Unknown rows carry parsed JSON and are written without an added type, whether an object
    // or a bare string.
    Row const rows[] = {
        { AuthApi { "sk" }, R"({"type":"api","key":"sk"})" },
        { AuthWellKnown { "k", "t" }, R"({"type":"wellknown","key":"k","token":"t"})" },
        { AuthOauth { "r", "a", 1700000000000, std::nullopt, std::nullopt },
            R"({"type":"oauth","refresh":"r","access":"a","expires":1700000000000.0})" },
        { AuthOauth { "r", "a", 1.5, std::nullopt, "e" },
            R"({"type":"oauth","refresh":"r","access":"a","expires":1.5,"enterpriseUrl":"e"})" },
        { AuthOauth { "r", "a", std::numeric_limits<double>::quiet_NaN(), "i", "e" },
            R"({"type":"oauth","refresh":"r","access":"a","expires":null,"accountId":"i","enterpriseUrl":"e"})" },
        { base::json::Unknown { *base::json::parse(R"({"b":1,"a":[2.0]})") }, R"({"b":1,"a":[2.0]})" },
        { base::json::Unknown { *base::json::parse(R"("token")") }, R"("token")" },
    };
    for (auto const& row : rows) {
        // Adds the row's expected text to a failure message, since the rows share one expectation.
        SCOPED_TRACE(row.text);
        // EXPECT lets the remaining rows run after a mismatch.
        EXPECT_EQ(base::json::to_text(row.auth), row.text);
    }
}
