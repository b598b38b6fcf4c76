// The tool server's entry in the engine's configuration text.

#include <app/browser/engine_entry.hpp>

#include <gtest/gtest.h>

namespace {

TEST(EngineEntry, AddsOrReplacesTheBuiltInBrowserServer)
{
    std::string const entry
        = R"("builtin_browser":{"type":"remote","url":"http://127.0.0.1:9/mcp","headers":{"Authorization":"Bearer t0k"},"oauth":false,"timeout":10000})";
    struct Case {
        char const* config;
        std::string want;
    };
    Case const cases[] = {
        { "{}", R"({"mcp":{)" + entry + "}}" },
        { R"({"a":1,"mcp":{"other":{"type":"local"}}})",
            R"({"a":1,"mcp":{"other":{"type":"local"},)" + entry + "}}" },
        { R"({"mcp":{"builtin_browser":1,"z":2}})", R"({"mcp":{)" + entry + R"(,"z":2}})" },
        { R"({ "mcp" : [ 1, 2 ] })", R"({"mcp":[1,2]})" },
        { "not json", R"({"mcp":{)" + entry + "}}" },
        { "[1]", R"({"mcp":{)" + entry + "}}" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(browser_mcp::with_server(c.config, "http://127.0.0.1:9/mcp", "t0k"), c.want) << c.config;
}

}
