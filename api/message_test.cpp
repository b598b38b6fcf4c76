/*
 * Checks message summaries, token counts and model references read from JSON, then the parsing of
 * a model from plain text and the writing of the tools object. The record tests feed rows of input
 * and expected output to a shared runner, and small helpers build the long expected texts. A
 * fourth text in a row gives the differing result without a position.
 */
#include <api/json.hpp>
#include <api/message.hpp>
#include <api/prompt_input.hpp>

#include <tests/support/app_record_cases.hpp>

namespace {

using qvx_api::testing::run_cases;

// Numbers are written as doubles, so zero appears as 0.0 even where the input had 0 or nothing.
constexpr char const* zero_tokens
    = R"("tokens":{"input":0.0,"output":0.0,"reasoning":0.0,"cache":{"read":0.0,"write":0.0}})";

// Builds the expected JSON in the order of the record's keys. The head holds the members up to the
// agent. The tail starts with the bare value of the cost, as in 0.5,"tokens":{...}, because the
// key is added here; without a tail, cost and tokens are all zero.
std::string info(std::string const& head, std::string const& tail = {})
{
    return "{" + head + R"(,"cost":)" + (tail.empty() ? std::string("0.0,") + zero_tokens : tail) + "}";
}

// The user row fills "model" and leaves providerID and modelID empty, and the assistant row does
// the opposite. Neither is derived from the other.
TEST(MessageInfoRecord, ReadsEitherShape)
{
    std::string only_id
        = info(R"("id":"m","sessionID":"","role":"","providerID":"","modelID":"","agent":"")");
    // Only the id is required, and keys are case sensitive, so "ID" does not count. A null model
    // is the same as none, but null for cost, tokens or cache fails. Token counts are taken as
    // they come: -1.5 stays and 1e2 is written as 100.0. An array may stop early but not run over:
    // the record has nine members, so a tenth element fails at column 31, where it starts.
    run_cases({
        { "qvx_api::MessageInfo", R"({"id":"m"})", only_id },
        { "qvx_api::MessageInfo", R"(["m"])", only_id },
        { "qvx_api::MessageInfo", R"({"ID":"m"})", "error: missing field `id` at line 1 column 10" },
        { "qvx_api::MessageInfo", R"({"id":null})",
            "error: invalid type: null, expected a string at line 1 column 10" },
        { "qvx_api::MessageInfo", R"({"id":3})",
            "error: invalid type: integer `3`, expected a string at line 1 column 7" },
        { "qvx_api::MessageInfo",
            R"({"id":"u","sessionID":"s","role":"user","time":{"created":1},"agent":"build","model":{"providerID":"p","modelID":"m/v"}})",
            info(
                R"("id":"u","sessionID":"s","role":"user","providerID":"","modelID":"","model":{"providerID":"p","modelID":"m/v"},"agent":"build")") },
        { "qvx_api::MessageInfo",
            R"({"id":"a","sessionID":"s","role":"assistant","providerID":"p","modelID":"m","agent":"build","cost":0.5,)"
            R"("tokens":{"input":10,"output":2.0,"reasoning":-1.5,"cache":{"read":3,"write":1e2}},"error":{"name":"X"},"path":{"cwd":"/"}})",
            info(
                R"("id":"a","sessionID":"s","role":"assistant","providerID":"p","modelID":"m","agent":"build")",
                R"(0.5,"tokens":{"input":10.0,"output":2.0,"reasoning":-1.5,"cache":{"read":3.0,"write":100.0}})") },
        { "qvx_api::MessageInfo", R"({"id":"m","modelID":"x"})",
            info(R"("id":"m","sessionID":"","role":"","providerID":"","modelID":"x","agent":"")") },
        { "qvx_api::MessageInfo", R"({"id":"m","model":null})", only_id },
        { "qvx_api::MessageInfo", R"({"id":"m","model":"p/m"})",
            "error: invalid type: string \"p/m\", expected struct ModelRef at line 1 column 23" },
        { "qvx_api::MessageInfo", R"({"id":"m","cost":null})",
            "error: invalid type: null, expected f64 at line 1 column 21" },
        { "qvx_api::MessageInfo", R"({"id":"m","tokens":null})",
            "error: invalid type: null, expected struct Tokens at line 1 column 23" },
        { "qvx_api::MessageInfo", R"({"id":"m","tokens":{"cache":null}})",
            "error: invalid type: null, expected struct CacheTokens at line 1 column 32" },
        { "qvx_api::MessageInfo", R"({"id":"m","tokens":{"input":"1"}})",
            "error: invalid type: string \"1\", expected f64 at line 1 column 31" },
        { "qvx_api::MessageInfo", R"({"id":"m","tokens":{"cache":{}}})", only_id },
        { "qvx_api::MessageInfo", R"([])",
            "error: invalid length 0, expected struct MessageInfo with 9 elements at line 1 column 2" },
        { "qvx_api::MessageInfo", R"(["m","","","","",null,"",0,{},10])",
            "error: trailing characters at line 1 column 31",
            "error: invalid length 10, expected fewer elements in array" },
        { "qvx_api::Tokens", R"([])",
            R"({"input":0.0,"output":0.0,"reasoning":0.0,"cache":{"read":0.0,"write":0.0}})" },
        { "qvx_api::Tokens", R"(5)",
            "error: invalid type: integer `5`, expected struct Tokens at line 1 column 1" },
        { "qvx_api::CacheTokens", R"([1,2,3])", "error: trailing characters at line 1 column 6",
            "error: invalid length 3, expected fewer elements in array" },
    });
}

// Both members are required, unlike those of the token records, so an array must have exactly two
// elements and an object both keys. Unknown keys in an object are skipped, but a third array
// element is an error.
TEST(ModelRefRecord, ReadsObjectsAndPairs)
{
    run_cases({
        { "qvx_api::ModelRef", R"({"providerID":"p","modelID":"m","x":[1]})",
            R"({"providerID":"p","modelID":"m"})" },
        { "qvx_api::ModelRef", R"(["p","m"])", R"({"providerID":"p","modelID":"m"})" },
        { "qvx_api::ModelRef", R"(["p"])",
            "error: invalid length 1, expected struct ModelRef with 2 elements at line 1 column 5" },
        { "qvx_api::ModelRef", R"(["p","m","x"])", "error: trailing characters at line 1 column 10",
            "error: invalid length 3, expected fewer elements in array" },
        { "qvx_api::ModelRef", R"({"providerID":"p"})",
            "error: missing field `modelID` at line 1 column 18" },
        { "qvx_api::ModelRef", R"({})", "error: missing field `providerID` at line 1 column 2" },
        { "qvx_api::ModelRef", R"({"providerID":"p","modelID":null})",
            "error: invalid type: null, expected a string at line 1 column 32" },
        { "qvx_api::ModelRef", R"(7)",
            "error: invalid type: integer `7`, expected struct ModelRef at line 1 column 1" },
    });
}

// The text is split at the first slash only, so "p/m/v" gives provider "p" and model "m/v". Spaces
// are kept, and a missing slash or an empty side gives no reference.
TEST(ModelRef, ParsesProviderSlashModel)
{
    struct Case {
        std::string_view text;
        // Empty when the text must be refused.
        std::optional<qvx_api::ModelRef> ref;
    };
    Case const cases[] = {
        { "p/m", qvx_api::ModelRef { "p", "m" } },
        { "p/m/v", qvx_api::ModelRef { "p", "m/v" } },
        { " p / m ", qvx_api::ModelRef { " p ", " m " } },
        { "pm", std::nullopt },
        { "/m", std::nullopt },
        { "p/", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto ref = qvx_api::ModelRef::parse(c.text);
        EXPECT_EQ(ref, c.ref);
        if (ref) {
            // Whatever parses must also survive being written to a JSON value and read back,
            // including the model with a slash in it.
            EXPECT_EQ(base::json::read<qvx_api::ModelRef>(base::json::to_value(*ref)), *ref);
        }
    }
}

// The tools are a list of pairs in memory but one object in JSON, so a repeated name has to be
// settled on the way.
TEST(PromptInput, WritesTools)
{
    qvx_api::PromptExtras extras;
    // No tools give no object at all, not an empty one.
    EXPECT_EQ(qvx_api::tools_object(extras), std::nullopt);
    // "bash" comes twice, first false and then true; the later entry wins, and the name appears
    // once in the output.
    extras.tools = { { "bash", false }, { "edit", true }, { "bash", true } };
    auto tools = qvx_api::tools_object(extras);
    ASSERT_TRUE(tools.has_value());
    EXPECT_EQ(base::json::write(*tools), R"({"bash":true,"edit":true})");
}

}
