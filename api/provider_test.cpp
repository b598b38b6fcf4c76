/*
 * Covers the provider records, the context limit lookup and the flattened provider listing. The
 * first test compares JSON or error text after reading, the second queries a single parsed list,
 * and the third writes the parsed entries back as text to compare them. Error rows also pin the
 * position, so a change in how the reader counts columns shows up here.
 */
#include <api/json.hpp>
#include <api/provider.hpp>

#include <tests/support/app_record_cases.hpp>

namespace {

using qvx_api::testing::run_cases;

TEST(ProviderListRecord, ReadsProvidersModelsAndLimits)
{
    // An empty array is a valid Model, as its fields are all defaulted, but not a Provider, whose
    // id is required. Unknown keys such as env and cost disappear, and the repeated default "p"
    // keeps m2. Limits are doubles, hence 128000 comes back as 128000.0. A wrong null is reported
    // at its last character (column 17 for providers), a wrong array just before its bracket
    // (column 19 for models).
    run_cases({
        { "qvx_api::ProviderList", R"({})", R"({"providers":[],"default":{}})" },
        { "qvx_api::ProviderList", R"({"providers":null})",
            "error: invalid type: null, expected a sequence at line 1 column 17" },
        { "qvx_api::ProviderList", R"({"default":null})",
            "error: invalid type: null, expected a map at line 1 column 15" },
        { "qvx_api::ProviderList", R"({"default":{"p":null}})",
            "error: invalid type: null, expected a string at line 1 column 20" },
        { "qvx_api::ProviderList",
            R"({"providers":[{"id":"p","name":"P","env":["K"],"models":{"m1":{"id":"m1","name":"M","limit":{"context":128000,"output":4096.5},"cost":{}}}}],"default":{"p":"m1","p":"m2"}})",
            R"({"providers":[{"id":"p","name":"P","models":{"m1":{"id":"m1","name":"M","limit":{"context":128000.0,"output":4096.5}}}}],"default":{"p":"m2"}})" },
        { "qvx_api::ProviderList", R"({"providers":[{"id":"a"},{"name":"b"}]})",
            "error: missing field `id` at line 1 column 37" },
        { "qvx_api::ProviderList", R"({"providers":[{"id":"a","models":{"m":{"limit":null}}}]})",
            "error: invalid type: null, expected struct ModelLimit at line 1 column 51" },
        { "qvx_api::Provider", R"({"id":"a"})", R"({"id":"a","name":"","models":{}})" },
        { "qvx_api::Provider", R"({"id":"a","models":[]})",
            "error: invalid type: sequence, expected a map at line 1 column 19" },
        { "qvx_api::Provider", R"([])",
            "error: invalid length 0, expected struct Provider with 3 elements at line 1 column 2" },
        { "qvx_api::Model", R"({})", R"({"id":"","name":"","limit":{"context":0.0,"output":0.0}})" },
        { "qvx_api::Model", R"([])", R"({"id":"","name":"","limit":{"context":0.0,"output":0.0}})" },
        { "qvx_api::Model", R"({"name":1})",
            "error: invalid type: integer `1`, expected a string at line 1 column 9" },
        { "qvx_api::ModelLimit", R"({"context":"big"})",
            "error: invalid type: string \"big\", expected f64 at line 1 column 16" },
        { "qvx_api::ModelLimit", R"([1,2,3])", "error: trailing characters at line 1 column 6",
            "error: invalid length 3, expected fewer elements in array" },
        { "qvx_api::ProviderList", R"("x")",
            "error: invalid type: string \"x\", expected struct ProviderList at line 1 column 3" },
    });
}

TEST(ProviderList, FindsContextLimits)
{
    // The id "p" appears twice on purpose, with "second" only in the later provider, to show that
    // the search stops at the first match.
    auto list = base::json::read<qvx_api::ProviderList>(R"({"providers":[
        {"id":"p","models":{
            "big":{"id":"big","limit":{"context":128000}},
            "half":{"limit":{"context":1.5}},
            "more":{"limit":{"context":2.5}},
            "tiny":{"limit":{"context":0.4}},
            "zero":{"limit":{"context":0}},
            "neg":{"limit":{"context":-5}},
            "nolimit":{},
            "huge":{"limit":{"context":1e30}},
            "alias":{"id":"real-id","limit":{"context":42}}}},
        {"id":"empty"},
        {"id":"p","models":{"second":{"limit":{"context":7}}}}]})");
    // The cases below dereference list, so a failed read must end the test here.
    ASSERT_TRUE(list.has_value()) << list.error().text();
    struct Case {
        std::string_view provider, model;
        std::optional<std::uint64_t> limit;
    };
    // 1.5 and 2.5 give 2 and 3, which tells rounding away from zero apart from rounding to even,
    // where both would give 2. The 1e30 context lies above 2^64 and is capped at the largest
    // count. A context of 0.4 gives 0, while a context of 0 itself gives nothing.
    Case const cases[] = {
        { "p", "big", 128000 },
        { "p", "half", 2 },
        { "p", "more", 3 },
        { "p", "tiny", 0 },
        { "p", "zero", std::nullopt },
        { "p", "neg", std::nullopt },
        { "p", "nolimit", std::nullopt },
        { "p", "huge", std::numeric_limits<std::uint64_t>::max() },
        { "p", "real-id", 42 },
        { "p", "unknown", std::nullopt },
        { "p", "second", std::nullopt },
        { "empty", "big", std::nullopt },
        { "nobody", "big", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.provider) + "/" + std::string(c.model));
        EXPECT_EQ(list->context_limit(c.provider, c.model), c.limit);
    }
}

TEST(ParseProviders, ListsKnownThenConnectedProviders)
{
    struct Case {
        std::string reply;
        std::string entries;
    };
    // In the first reply B's name holds only blanks and E's is a number, so both fall back to the
    // id; the entry without an id is skipped, as is the 3 under "connected". C is not in "all" and
    // is named twice, so it comes twice at the end. The remaining replies lack "all", hold the
    // wrong kinds, or are not objects.
    Case const cases[] = {
        { R"({"all":[{"id":"A","name":"Alpha"},{"id":"B","name":" \t\u3000"},{"name":"no id"},{"id":"D","name":" d "},{"id":"E","name":7}],)"
          R"("default":{},"connected":["A","C",3,"C"]})",
            R"([{"id":"A","name":"Alpha","connected":true},{"id":"B","name":"B","connected":false},)"
            R"({"id":"D","name":" d ","connected":false},{"id":"E","name":"E","connected":false},)"
            R"({"id":"C","name":"C","connected":true},{"id":"C","name":"C","connected":true}])" },
        { R"({"connected":["X"]})", R"([{"id":"X","name":"X","connected":true}])" },
        { R"({"all":{},"connected":"X"})", "[]" },
        { R"([{"id":"A"}])", "[]" },
        { R"("A")", "[]" },
        { "null", "[]" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.reply);
        // Parsing is asserted separately, since parse_providers takes a value and has no way to
        // report bad text.
        auto reply = base::json::parse(c.reply);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(base::json::to_text(qvx_api::parse_providers(*reply)), c.entries);
    }
}

}
