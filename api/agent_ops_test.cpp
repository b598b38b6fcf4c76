// Agent and slash command operations against the engine double.

#include <api/operations_test_support.hpp>

#include <gtest/gtest.h>

using qvx_api::testing::OperationCase;
using qvx_api::testing::shown;

namespace {

// Entries of one path answer in turn: one marked `once` serves a single request and then gives way
// to the next. The cases below therefore depend on their order, four calls for `/agent` and four
// for `/command`. None of the listed agents has the `permission` key that the SDK's record asks
// for, so those replies are read from the raw text.
constexpr std::string_view agent_routes = R"({"routes": [
  {"path": "/agent", "once": true, "body": [{"name": "build", "mode": "primary", "native": true}, {"name": "scout",
     "description": "looks around", "mode": "subagent", "hidden": true}]},
  {"path": "/agent", "once": true, "body": [{"name": "build"}]},
  {"path": "/agent", "once": true, "body": [{"name": "build", "mode": "primary", "hidden": null}]},
  {"path": "/agent", "body": []},
  {"path": "/command", "once": true, "body": [{"name": "review", "description": "review the diff", "argumentHint": "[files]",
     "template": "...", "skill": true}]},
  {"path": "/command", "once": true, "raw": "[] []"},
  {"path": "/command", "once": true, "raw": ""},
  {"path": "/command", "status": 500, "body": {"error": "commands unavailable"}}
]})";

}

// Each case holds a name, the call, the request the engine should have seen and the outcome as
// text. The request ends in a blank because the body after it is empty. Where a reply cannot be
// read, the brackets hold two messages, the SDK's first and then that of the raw text. For the
// null `hidden`, column 48 is the brace that closes the agent without `permission`, and column 47
// is the end of the null.
TEST(AgentOperations, SendAndRead)
{
    qvx_api::testing::Double engine(agent_routes);
    ASSERT_TRUE(engine.client);
    // Bound to a folder so that the query shows which one was used: "/w" for an absent or empty
    // folder, "/other" when the call names it.
    auto client = engine.client->with_directory("/w");
    std::vector<OperationCase> const cases = {
        { "agents", [](auto const& c) { return shown(c.agents()); }, R"(GET /agent {"directory":"/w"} )",
            R"([{"name":"build","mode":"primary","hidden":false},)"
            R"({"name":"scout","description":"looks around","mode":"subagent","hidden":true}])" },
        // The SDK wants a mode; the raw reply reads with an empty one.
        { "an agent without a mode", [](auto const& c) { return shown(c.agents()); },
            R"(GET /agent {"directory":"/w"} )", R"([{"name":"build","mode":"","hidden":false}])" },
        { "one bad agent fails them all", [](auto const& c) { return shown(c.agents()); },
            R"(GET /agent {"directory":"/w"} )",
            "error: cannot read the server's reply (missing field `permission` at line 1 column 48; invalid "
            "type: null, "
            "expected a boolean at line 1 column 47)" },
        { "no agents", [](auto const& c) { return shown(c.agents()); }, R"(GET /agent {"directory":"/w"} )",
            "[]" },
        { "commands of another folder", [](auto const& c) { return shown(c.list_commands("/other")); },
            R"(GET /command {"directory":"/other"} )",
            R"([{"name":"review","description":"review the diff","argumentHint":"[files]","skill":true}])" },
        { "a list and more", [](auto const& c) { return shown(c.list_commands("")); },
            R"(GET /command {"directory":"/w"} )",
            "error: cannot read the server's reply (trailing characters at line 1 column 4; trailing "
            "characters at line 1 "
            "column 4)" },
        { "an empty reply", [](auto const& c) { return shown(c.list_commands(std::nullopt)); },
            R"(GET /command {"directory":"/w"} )",
            "error: cannot read the server's reply (invalid type: null, expected a sequence at line 1 column "
            "4; EOF while "
            "parsing a value at line 1 column 0)" },
        { "refused", [](auto const& c) { return shown(c.list_commands(std::nullopt)); },
            R"(GET /command {"directory":"/w"} )", "error: commands unavailable" },
    };
    // Adding, removing or moving a case shifts which `once` reply the later cases of that path
    // receive.
    qvx_api::testing::run_operations(engine, client, cases);
}
