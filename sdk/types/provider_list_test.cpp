/*
 * Checks providers and the two list replies by comparing rewritten text or error messages. A
 * helper assembles a provider's JSON from fragments, so one text can serve as input, as expected
 * output, or as an element inside a reply.
 */
#include <sdk/types/provider_list.hpp>
#include <tests/support/case_table.hpp>

using test_support::cases::run;

namespace {

// Arguments are raw JSON, not plain values: source needs its own quotes, and key is a complete
// fragment with its leading comma, such as ,"key":"sk".
std::string provider(
    std::string const& source = R"("env")", std::string const& key = "", std::string const& models = "{}")
{
    // Fields appear in write order, which lets the result double as expected output. The fixed
    // text ahead of source is 30 characters long, so a source of 7 is reported at column 31;
    // editing that text shifts the columns expected below.
    return R"({"id":"p","name":"P","source":)" + source + R"(,"env":[])" + key
        + R"(,"options":{"n":1,"f":1.5,"o":{"z":[]}},"models":)" + models + "}";
}

}

// Options are free-form and keep 1 as 1. A source may also be an object with one spelling mapped
// to null: {"custom":null} is written back as "custom", but a 1 in place of the null is an error.
TEST(ProviderListRecords, FollowTheirTables)
{
    // Models are read in input order, so with b before a the error is about b's 5, not a's 6. The
    // array [[]] supplies providers alone; default has no element, which gives length 1.
    run({
        // "key" is written only when set, between "env" and "options".
        { "Provider",
            R"({"models":{},"options":{"n":1,"f":1.5,"o":{"z":[]}},"key":null,"env":[],"source":"env","name":"P","id":"p","x":1})",
            provider() },
        { "Provider", provider(R"("env")", R"(,"key":"sk")"), provider(R"("env")", R"(,"key":"sk")") },
        { "Provider", provider(R"("Config")"), provider(R"("Config")") },
        { "Provider", provider(R"("")"), provider(R"("")") },
        { "Provider", provider(R"({"custom":null})"), provider(R"("custom")") },
        { "Provider", provider(R"({"custom":1})"),
            "error: data did not match any variant of untagged enum ProviderSource at line 1 column 42" },
        { "Provider", provider("null"),
            "error: data did not match any variant of untagged enum ProviderSource at line 1 column 34" },
        { "Provider", provider("7"),
            "error: data did not match any variant of untagged enum ProviderSource at line 1 column 31" },
        { "Provider", R"({"id":"p","name":"P","source":"env","env":[],"options":{}})",
            "error: missing field `models` at line 1 column 58" },
        // Models keep the order they came in.
        { "Provider", provider(R"("api")", "", R"({"b":5,"a":6})"),
            "error: invalid type: integer `5`, expected struct Model at line 1 column 99" },
        { "ProviderListResponse", R"({"all":[],"default":{"p":"m"},"connected":["q"]})",
            R"({"all":[],"default":{"p":"m"},"connected":["q"]})" },
        { "ProviderListResponse", R"({"all":[],"connected":[]})",
            "error: missing field `default` at line 1 column 25" },
        { "ProviderListResponse", R"({})", "error: missing field `all` at line 1 column 2" },
        { "ConfigProvidersResponse", R"({"providers":[],"default":{}})", R"({"providers":[],"default":{}})" },
        { "ConfigProvidersResponse", R"({"default":{"b":"1","a":"2"},"providers":[)" + provider() + "]}",
            R"({"providers":[)" + provider() + R"(],"default":{"b":"1","a":"2"}})" },
        { "ConfigProvidersResponse", R"({"providers":[]})",
            "error: missing field `default` at line 1 column 16" },
        { "ConfigProvidersResponse", R"([[]])",
            "error: invalid length 1, expected struct ConfigProvidersResponse with 2 elements at line 1 "
            "column 4" },
    });
}
