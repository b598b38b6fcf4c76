// Event forwarding against the engine double's scripted stream: typed, unknown,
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
  {"id": "7a", "raw": "{\"type\":\"session.idle\",\"properties\":{\"sessionID\":\"s2\"}}"},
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

// The sink records each event's type, so the list shows both what arrives and what does not. Four
// scripted entries leave no trace in it: the heartbeat, the payload that is plain text, the raw
// text that is no JSON, and the payload without a type.
TEST(EventForwarding, ForwardsEachEventTypedInOrder)
{
    Double engine(event_script);
    ASSERT_TRUE(engine.client);
    std::vector<std::string> seen;
    std::vector<std::string> idle;
    // Stays empty unless a compacted event arrives typed, so the check below also fails when that
    // event is lost or kept as Unknown.
    std::optional<double> tokens_before;
    auto result = engine.client->global_events([&](qvx_api::Event event) {
        auto type = std::string(velquin::types::type_name(event));
        // Unknown events are marked, because the type name alone would not tell a typed event from
        // one that could not be read.
        seen.push_back(std::holds_alternative<base::json::Unknown>(event) ? type + " (unknown)" : type);
        if (auto const* e = std::get_if<velquin::types::EventSessionIdle>(&event))
            idle.push_back(e->properties.session_id);
        if (auto const* e = std::get_if<velquin::types::EventSessionCompacted>(&event))
            tokens_before = e->properties.tokens_before;
        // Returning false at the last scripted event is what ends the call; with true the loop
        // would go on to wait for another event.
        return type != "todo.updated";
    });
    // A sink that wants no more ends the call as a success, not as an error.
    ASSERT_TRUE(result) << result.error().text();
    std::vector<std::string> const expected = {
        "server.connected",
        "session.idle",
        "server.reset",
        "global.disposed",
        "x.custom (unknown)",
        // Its properties lack the message's id.
        "message.removed (unknown)",
        // Undecodable: the event inside read as any other, typed when it reads.
        "bare (unknown)",
        "session.idle",
        "session.tool_summary",
        "session.compacted",
        // The connection dropped; the stream came back and resumed after the last id.
        "server.connected",
        "todo.updated",
    };
    EXPECT_EQ(seen, expected);
    // s1 arrives inside an envelope, while s2 comes from the raw object without a payload key,
    // which is itself read as the event.
    EXPECT_EQ(idle, (std::vector<std::string> { "s1", "s2" }));
    EXPECT_EQ(tokens_before, 1700000000000.0);
    auto requests = engine.requests();
    // One request opens the stream and one follows the scripted drop. The count is asserted first
    // because requests[1] is read next; that request names 12, the last id before the drop, so the
    // script goes on at 13.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].at("lastEventId"), "12");
}

TEST(EventForwarding, ARefusedStreamEndsTheCallWithTheRefusal)
{
    Double engine(event_script);
    ASSERT_TRUE(engine.client);
    // The second argument is not what the double accepts, so the stream request is answered with
    // 401.
    qvx_api::Client intruder(engine.url(), "wrong");
    int delivered = 0;
    // The comma expression counts the event and yields true, so the sink would never end the call
    // itself. The refusal ends it, as an error that is not a decode error.
    auto result = intruder.global_events([&](qvx_api::Event) { return ++delivered, true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(),
        "the server refused the event stream from " + engine.url()
            + "/global/event (status 401); not reconnecting");
    // Not even "server.connected" may reach the sink when the stream is refused.
    EXPECT_EQ(delivered, 0);
}
