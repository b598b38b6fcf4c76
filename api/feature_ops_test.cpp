// Memory, MCP, plugin and file search operations against the engine double.

#include <api/operations_test_support.hpp>

#include <gtest/gtest.h>

using qvx_api::DryRun;
using qvx_api::testing::OperationCase;
using qvx_api::testing::shown;

namespace {

// Routes marked "once" answer in turn, so one route serves a row each.
constexpr std::string_view feature_routes = R"({"routes": [
  {"path": "/find/file", "once": true, "body": ["src/a.cpp", "src/b.cpp"]},
  {"path": "/find/file", "once": true, "body": []},
  {"path": "/find/file", "once": true, "body": []},
  {"path": "/find/file", "body": ["src/a.cpp", 7]},
  {"path": "/mcp", "once": true, "body": {"zeta": {"status": "connected"}, "alpha": {"status": "failed", "error": "no binary"}}},
  {"path": "/mcp", "body": {"zeta": {"status": "connected"}, "alpha": {"status": "failed", "error": null}}},
  {"path": "/memory", "once": true, "body": {"status": "builtin", "store": "/m", "embedder": "local", "records": 3.0,
     "memories": 2, "rules": ["be brief"]}},
  {"path": "/memory", "body": {"status": "warming", "eta": 3.0}},
  {"path": "/memory/search", "once": true, "body": [{"text": "uses tabs", "occurredAt": "2026-01-05"}, {"text": "likes tea"}]},
  {"path": "/memory/search", "body": {"text": "uses tabs"}},
  {"method": "POST", "path": "/memory/forget", "body": {"query": "tabs", "dryRun": false, "memories": ["uses tabs"]}},
  {"path": "/plugin/installed", "body": [{"name": "lint", "root": "/p/lint", "enabled": true, "components": {"skills": 2.0}}]},
  {"method": "POST", "path": "/plugin/enable", "once": true, "body": {"ok": true}},
  {"method": "POST", "path": "/plugin/enable", "body": {"ok": false}},
  {"method": "POST", "path": "/plugin/remove", "once": true, "body": {"ok": true}},
  {"method": "POST", "path": "/plugin/remove", "once": true, "body": {"ok": false}},
  {"method": "POST", "path": "/plugin/remove", "once": true, "raw": "removed"},
  {"method": "POST", "path": "/plugin/remove", "status": 404, "body": {"data": {"message": "no such plugin"}}}
]})";

}

// Each row holds a title, a call, the request the double should receive (method, path, query,
// body) and the result as text: JSON or "ok" on success, "error: " and the message on failure.
// Routes marked "once" are used up in turn, so the order of the rows decides which reply each one
// gets. A row added, moved or removed shifts the replies of later rows on the same path, and
// feature_routes has to change with it.
TEST(FeatureOperations, SendAndRead)
{
    // A path's last route has no "once" and answers every call that is left. For /plugin/remove
    // the four rows get ok true, ok false, text that is no JSON, and then the 404. /memory/forget
    // has a single route for both of its rows, which is why the dry run sends dryRun true and
    // still expects a reply with dryRun false.
    qvx_api::testing::Double engine(feature_routes);
    // Ends the test when there is no client, since the next lines dereference it.
    ASSERT_TRUE(engine.client);
    // Rows that use this client expect directory "/w" in the query, shown as %2Fw inside an
    // error's address. The row for "/other" replaces it for one call; a later file search expects
    // "/w" again, which shows that the client itself was not changed.
    auto client = engine.client->with_directory("/w");
    // The client as the double made it, with no folder: its row ignores the argument c and expects
    // a query without a directory. It is a reference into engine, so engine has to outlive the
    // cases.
    auto const& bare = *engine.client;
    // Whole floats in the replies are expected as integers: records 3.0 as 3, eta 3.0 as 3, skills
    // 2.0 as 2. The MCP statuses come out in key order, alpha before zeta, though the route lists
    // zeta first. One bad element fails a whole reply, as the 7 among the paths does. Its column
    // 14 counts the body without spaces: the bracket is 1, the quoted src/a.cpp fills 2 to 12, the
    // comma is 13 and the 7 is 14.
    std::vector<OperationCase> const cases = {
        { "files in the client's folder", [](auto const& c) { return shown(c.find_files("", "a", 50)); },
            R"(GET /find/file {"directory":"/w","query":"a","dirs":"false","limit":"50"} )",
            R"(["src/a.cpp","src/b.cpp"])" },
        { "files in another folder, a limit of 0",
            [](auto const& c) { return shown(c.find_files("/other", "", 0)); },
            R"(GET /find/file {"directory":"/other","query":"","dirs":"false","limit":"0"} )", "[]" },
        { "files of a client without a folder",
            [&](auto const&) { return shown(bare.find_files("", "a", 5)); },
            R"(GET /find/file {"query":"a","dirs":"false","limit":"5"} )", "[]" },
        { "a path that is no text fails them all",
            [](auto const& c) { return shown(c.find_files("", "a", 50)); },
            R"(GET /find/file {"directory":"/w","query":"a","dirs":"false","limit":"50"} )",
            "error: cannot read the server's reply (invalid type: integer `7`, expected a string at line 1 "
            "column 14; "
            "invalid type: integer `7`, expected a string at line 1 column 14)" },
        { "MCP statuses", [](auto const& c) { return shown(c.mcp_status()); },
            R"(GET /mcp {"directory":"/w"} )",
            R"({"alpha":{"status":"failed","error":"no binary"},"zeta":{"status":"connected"}})" },
        { "one malformed MCP server fails them all", [](auto const& c) { return shown(c.mcp_status()); },
            R"(GET /mcp {"directory":"/w"} )", "error: invalid type: null, expected a string" },
        { "the built-in memory", [](auto const& c) { return shown(c.memory_overview()); },
            R"(GET /memory {"directory":"/w"} )",
            R"({"status":"builtin","store":"/m","embedder":"local","records":3,"memories":2,"rules":["be brief"]})" },
        { "a memory overview of an unknown kind, as sent",
            [](auto const& c) { return shown(c.memory_overview()); }, R"(GET /memory {"directory":"/w"} )",
            R"({"status":"warming","eta":3})" },
        { "memory search", [](auto const& c) { return shown(c.memory_search("tabs", 30)); },
            R"(GET /memory/search {"directory":"/w","query":"tabs","limit":"30"} )",
            R"([{"text":"uses tabs","occurredAt":"2026-01-05"},{"text":"likes tea"}])" },
        { "a memory search answered with no list",
            [](auto const& c) { return shown(c.memory_search("tabs", 30)); },
            R"(GET /memory/search {"directory":"/w","query":"tabs","limit":"30"} )",
            "error: cannot read the server's reply (invalid type: map, expected a sequence at line 1 column "
            "0; invalid type: "
            "map, expected a sequence at line 1 column 0)" },
        { "forget for real still sends the flag",
            [](auto const& c) { return shown(c.memory_forget("tabs", DryRun::no)); },
            R"(POST /memory/forget {"directory":"/w"} {"query":"tabs","dryRun":false})",
            R"({"query":"tabs","dryRun":false,"memories":["uses tabs"]})" },
        { "a dry run", [](auto const& c) { return shown(c.memory_forget("tabs", DryRun::yes)); },
            R"(POST /memory/forget {"directory":"/w"} {"query":"tabs","dryRun":true})",
            R"({"query":"tabs","dryRun":false,"memories":["uses tabs"]})" },
        { "installed plugins", [](auto const& c) { return shown(c.plugins_installed()); },
            R"(GET /plugin/installed {"directory":"/w"} )",
            R"([{"name":"lint","root":"/p/lint","enabled":true,"components":{"skills":2}}])" },
        { "a plugin switched off", [](auto const& c) { return shown(c.set_plugin_enabled("lint", false)); },
            R"(POST /plugin/enable {"directory":"/w"} {"name":"lint","enabled":false})", "ok" },
        { "a plugin switch refused", [](auto const& c) { return shown(c.set_plugin_enabled("lint", true)); },
            R"(POST /plugin/enable {"directory":"/w"} {"name":"lint","enabled":true})",
            "error: POST /plugin/enable: the server refused it" },
        { "a plugin removed", [](auto const& c) { return shown(c.remove_plugin("lint")); },
            R"(POST /plugin/remove {"directory":"/w"} {"name":"lint"})", "ok" },
        { "a removal refused", [](auto const& c) { return shown(c.remove_plugin("lint")); },
            R"(POST /plugin/remove {"directory":"/w"} {"name":"lint"})",
            "error: POST /plugin/remove: the server refused it" },
        // Never read from the raw text: the SDK's own decode error.
        { "a removal answered with no JSON", [](auto const& c) { return shown(c.remove_plugin("lint")); },
            R"(POST /plugin/remove {"directory":"/w"} {"name":"lint"})",
            "error: cannot read the response from {url}/plugin/remove?directory=%2Fw (status 200): expected "
            "value at line 1 "
            "column 1" },
        { "a removal of an unknown plugin", [](auto const& c) { return shown(c.remove_plugin("gone")); },
            R"(POST /plugin/remove {"directory":"/w"} {"name":"gone"})", "error: no such plugin" },
    };
    // The rows run against the client with the folder, passed to each as c. The expected text of
    // one error has {url} where the double's address belongs, because that is not known when the
    // table is written.
    qvx_api::testing::run_operations(engine, client, cases);
}
