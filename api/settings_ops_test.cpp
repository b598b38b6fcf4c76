// Configuration, provider, key and health operations against the engine double.

#include <api/operations_test_support.hpp>

#include <gtest/gtest.h>

using qvx_api::testing::OperationCase;
using qvx_api::testing::shown;

namespace {

// Routes marked "once" answer in turn, so one route serves a row each.
constexpr std::string_view settings_routes = R"({"routes": [
  {"path": "/config", "once": true, "body": {"model": " prov/big ", "username": "ann", "unknown": 1}},
  {"path": "/config", "once": true, "body": {"model": " prov/big "}},
  {"path": "/config", "once": true, "body": {"model": ""}},
  {"path": "/config", "once": true, "body": {"model": 3}},
  {"path": "/config", "once": true, "body": {"model": null}},
  {"path": "/config", "once": true, "body": {}},
  {"path": "/config", "once": true, "raw": "{\"model\": 3} x"},
  {"path": "/config", "status": 500, "body": {"data": {"message": "config is broken"}}},
  {"path": "/config/providers", "once": true, "body": {"providers": [{"id": "prov", "name": "Prov", "source": "config",
     "env": [], "options": {}, "models": {}}], "default": {"prov": "big"}}},
  {"path": "/config/providers", "once": true, "body": {"providers": [{"id": "p2", "models": {"m": {"id": "m",
     "limit": {"context": 200000}}}}]}},
  {"path": "/config/providers", "body": {"providers": [{"name": "no id"}]}},
  {"path": "/provider", "once": true, "body": {"all": [{"id": "prov", "name": "Prov", "source": "config", "env": [],
     "options": {}, "models": {}}], "default": {}, "connected": ["prov"]}},
  {"path": "/provider", "once": true, "body": {"other": 1}},
  {"path": "/provider", "raw": "not json"},
  {"method": "PUT", "path": "/auth/globex", "body": true},
  {"method": "PUT", "path": "/auth/lazy", "body": false},
  {"method": "PUT", "path": "/auth/odd", "raw": "stored"},
  {"method": "PUT", "path": "/auth/a%2Fb", "status": 400, "body": {"data": {"message": "unknown provider"}}},
  {"path": "/doc", "once": true, "body": {"paths": {"/session/{sessionID}/task/{taskID}/background": {}, "/session": {}}}},
  {"path": "/doc", "once": true, "body": {"paths": {"/session/{sessionID}/task/{taskID}/background": {}}}},
  {"path": "/doc", "once": true, "body": {"paths": {"/session": {}}}},
  {"path": "/doc", "once": true, "body": {"paths": ["/session"]}},
  {"path": "/doc", "once": true, "body": {"info": {}}},
  {"path": "/doc", "once": true, "status": 503, "body": {"data": {"message": "no document yet"}}},
  {"path": "/doc", "raw": "<html>"}
]})";

}

// Rows and routes move in lockstep. Routes marked "once" are used up in the order listed, so the
// fourth /config row gets {"model": 3} only because three /config requests came before it. Adding,
// removing or reordering a row means doing the same to its route. The last route for each of those
// paths has no mark and keeps answering, which lets both refused config rows share the one with
// status 500.
TEST(SettingsOperations, SendAndRead)
{
    // The table has no route for /global/health, yet the health row expects a healthy reply, so
    // that answer comes from the double itself.
    qvx_api::testing::Double engine(settings_routes);
    ASSERT_TRUE(engine.client);
    // The folder set here should show up in the query of the configuration, provider and key
    // requests. The health and /doc rows expect an empty query, {}, and so prove that those two
    // leave it out.
    auto client = engine.client->with_directory("/w");
    // The braces are part of the text. offers_route compares the path template as it stands in the
    // document and fills in no ids.
    std::string const route = "/session/{sessionID}/task/{taskID}/background";
    // Shared by the rows that differ only in what the double answers; the call and the expected
    // request stay the same.
    auto config = [](auto const& c) { return shown(c.config()); };
    auto model = [](auto const& c) { return shown(c.config_model()); };
    // Makes a call for a given route. The inner lambda must hold its own copy of the text, because
    // r ends when the outer lambda returns, long before the row runs.
    auto offers = [](std::string r) { return [r](auto const& c) { return shown(c.offers_route(r)); }; };
    // The space at the end stands before the body, which a GET does not have. Without it no row
    // that uses this text would match.
    std::string const get_config = R"(GET /config {"directory":"/w"} )";
    // An unreadable reply is reported with two reasons in the brackets, split by a semicolon. For
    // {"model": 3} x they differ: the first stops at the number in column 11, the second at the
    // stray x in column 14. The second /config/providers reply has no name, source or default, and
    // still reads, with "" for the name, 0.0 for the output limit and {} for the defaults. Only a
    // missing id fails there. For /auth, false is an error, while the unreadable text "stored"
    // counts as success.
    std::vector<OperationCase> const cases = {
        // The SDK's configuration record keeps only the keys it knows.
        { "config", config, get_config, R"({"model":" prov/big ","username":"ann"})" },
        { "config model, blanks kept", model, get_config, R"(" prov/big ")" },
        { "an empty model is none", model, get_config, "null" },
        { "a model that is no text is none", model, get_config, "null" },
        { "a null model is none", model, get_config, "null" },
        { "no model", model, get_config, "null" },
        { "a config that is no JSON", config, get_config,
            "error: cannot read the server's reply (invalid type: integer `3`, expected a string at line 1 "
            "column 11; trailing "
            "characters at line 1 column 14)" },
        { "config model of a refused config", model, get_config, "error: config is broken" },
        { "config refused", config, get_config, "error: config is broken" },
        { "configured providers", [](auto const& c) { return shown(c.config_providers()); },
            R"(GET /config/providers {"directory":"/w"} )",
            R"({"providers":[{"id":"prov","name":"Prov","models":{}}],"default":{"prov":"big"}})" },
        { "configured providers the SDK refuses", [](auto const& c) { return shown(c.config_providers()); },
            R"(GET /config/providers {"directory":"/w"} )",
            R"({"providers":[{"id":"p2","name":"","models":{"m":{"id":"m","name":"","limit":{"context":200000.0,"output":0.0}}}}],)"
            R"("default":{}})" },
        { "a configured provider without an id", [](auto const& c) { return shown(c.config_providers()); },
            R"(GET /config/providers {"directory":"/w"} )",
            "error: cannot read the server's reply (missing field `id` at line 1 column 30; missing field "
            "`id` at line 1 column "
            "30)" },
        { "providers", [](auto const& c) { return shown(c.providers()); },
            R"(GET /provider {"directory":"/w"} )", R"([{"id":"prov","name":"Prov","connected":true}])" },
        { "providers without all or connected", [](auto const& c) { return shown(c.providers()); },
            R"(GET /provider {"directory":"/w"} )", "[]" },
        { "providers that are no JSON", [](auto const& c) { return shown(c.providers()); },
            R"(GET /provider {"directory":"/w"} )",
            "error: cannot read the server's reply (expected ident at line 1 column 2; expected ident at "
            "line 1 column 2)" },
        { "key saved", [](auto const& c) { return shown(c.set_auth("globex", "sk-1")); },
            R"(PUT /auth/globex {"directory":"/w"} {"type":"api","key":"sk-1"})", "ok" },
        { "key not stored", [](auto const& c) { return shown(c.set_auth("lazy", "sk-1")); },
            R"(PUT /auth/lazy {"directory":"/w"} {"type":"api","key":"sk-1"})",
            "error: the engine did not store the key" },
        { "an unreadable answer counts as stored",
            [](auto const& c) { return shown(c.set_auth("odd", " k ")); },
            R"(PUT /auth/odd {"directory":"/w"} {"type":"api","key":" k "})", "ok" },
        { "a refused key, the provider one path segment",
            [](auto const& c) { return shown(c.set_auth("a/b", "k")); },
            R"(PUT /auth/a%2Fb {"directory":"/w"} {"type":"api","key":"k"})", "error: unknown provider" },
        { "health, never with the folder", [](auto const& c) { return shown(c.health()); },
            "GET /global/health {} ", R"({"healthy":true,"version":"0.1.198"})" },
        { "a route offered, never with the folder", offers(route), "GET /doc {} ", "true" },
        { "a trailing slash is another route", offers(route + "/"), "GET /doc {} ", "false" },
        { "letter case matters", offers("/SESSION"), "GET /doc {} ", "false" },
        { "paths that are a list", offers("/session"), "GET /doc {} ", "false" },
        { "a document without paths", offers("/session"), "GET /doc {} ", "false" },
        { "a refused document", offers("/session"), "GET /doc {} ", "error: no document yet" },
        { "a document that is no JSON", offers("/session"), "GET /doc {} ",
            "error: cannot read the response from {url}/doc (status 200): expected value at line 1 column "
            "1" },
    };
    // The rows have to run in the order written, each one once, or the replies no longer fit them.
    qvx_api::testing::run_operations(engine, client, cases);
}
