// Event forwarding against the engine double's scripted stream: typed, untyped,
// undecodable and keep-alive events, a dropped connection, a refused stream.

#include <api/client.hpp>
#include <api/double_test_support.hpp>

#include <gtest/gtest.h>

using qvx_api::testing::Double;

namespace {

// Each scripted event's envelope carries a directory, which is never forwarded.
constexpr std::string_view event_script = R"({"events": {"after": "close", "script": [
  {"id": "1", "directory": "/p", "payload": {"type": "session.idle", "properties": {"sessionID": "s1", "extra": 1}}},
  {"heartbeat": true, "id": "2"},
  {"id": "3", "payload": {"type": "server.reset", "properties": {"ignored": true}}},
  {"id": "4", "payload": {"type": "global.disposed", "properties": {"x": 1}}},
  {"id": "5", "payload": {"type": "x.custom", "properties": {"n": 2.0, "half": 1.5, "big": 9007199254740994.0}}},
  {"id": "6", "payload": {"type": "message.removed", "properties": {"sessionID": "s", "n": 3.0}}},
  {"id": "7", "raw": "{\"type\":\"bare\",\"properties\":{\"n\":2.0}}"},
  {"id": "8", "raw": "{\"payload\":\"text\"}"},
  {"id": "9", "raw": "not json"},
  {"id": "10", "raw": "{\"payload\":{\"no\":\"type\"}}"},
  {"id": "11", "payload": {"type": "session.tool_summary", "properties": {"sessionID": "s", "summary": "ran"}}},
  {"id": "12", "payload": {"type": "session.compacted", "properties": {"sessionID": "s", "layer": "l",
     "tokensBefore": 1700000000000.0, "durationMs": -0.0}}},
  {"drop": true},
  {"id": "13", "payload": {"type": "todo.updated", "properties": {"sessionID": "s", "todos": []}}}
]}})";

}

TEST(EventForwarding, ForwardsEachEventAsOneObjectInOrder)
{
    Double engine(event_script);
    ASSERT_TRUE(engine.client);
    std::vector<std::string> seen;
    auto result = engine.client->global_events([&](base::json::Value event) {
        seen.push_back(base::json::write(event));
        return event.at("type") != "todo.updated";
    });
    ASSERT_TRUE(result) << result.error().text();
    std::vector<std::string> const expected = {
        R"({"type":"server.connected","properties":{}})",
        R"({"type":"session.idle","properties":{"sessionID":"s1"}})",
        R"({"type":"server.reset"})",
        R"({"type":"global.disposed","properties":{}})",
        R"({"type":"x.custom","properties":{"n":2,"half":1.5,"big":9007199254740994.0}})",
        R"({"type":"message.removed","properties":{"sessionID":"s","n":3}})",
        // Undecodable: the engine's text as it stands, numbers untouched.
        R"({"type":"bare","properties":{"n":2.0}})",
        R"({"type":"session.tool_summary","properties":{"sessionID":"s","summary":"ran"}})",
        R"({"type":"session.compacted","properties":{"sessionID":"s","layer":"l","tokensBefore":1700000000000,"durationMs":0}})",
        // The connection dropped; the stream came back and resumed after the last id.
        R"({"type":"server.connected","properties":{}})",
        R"({"type":"todo.updated","properties":{"sessionID":"s","todos":[]}})",
    };
    EXPECT_EQ(seen, expected);
    auto requests = engine.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].at("lastEventId"), "12");
}

TEST(EventForwarding, ARefusedStreamEndsTheCallWithTheRefusal)
{
    Double engine(event_script);
    ASSERT_TRUE(engine.client);
    qvx_api::Client intruder(engine.url(), "wrong");
    int delivered = 0;
    auto result = intruder.global_events([&](base::json::Value) { return ++delivered, true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(),
        "the server refused the event stream from " + engine.url()
            + "/global/event (status 401); not reconnecting");
    EXPECT_EQ(delivered, 0);
}
