/*
 * Checks how engine events travel from JSON into typed C++ values and back to text. The first two
 * tests cover the `Event` union: payloads that must land in a typed alternative, then payloads
 * that are trimmed to their known keys or kept raw. The third reads the property records by
 * themselves, where a bad field is an error, since no raw fallback stands behind them. The last
 * wraps an event in `GlobalEvent`. Most checks go through a table of type name, input and expected
 * text; direct reads cover what text can't show, such as which alternative was chosen.
 */
#include <sdk/types/event.hpp>
#include <tests/support/case_table.hpp>

#include <base/json/codec.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using test_support::cases::run;

namespace {

namespace json = base::json;
using velquin::types::Event;

// One well-formed payload of every typed event, as the writer gives it back; the
// velquin-cli test streams the same file through the engine double.
std::vector<std::string> typed_events()
{
    std::vector<std::string> lines;
    // The path is relative, so the test has to run from the directory that holds `sdk`. If the
    // file can't be opened, the loop below runs zero times and the result is an empty list, which
    // the caller must check.
    std::ifstream file("sdk/types/testdata/events.jsonl");
    // `getline` strips the newline, so a payload has to fit on one line. A blank line between
    // payloads would be kept as an empty text, which is not a JSON value.
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

}

// Proves coverage in both directions: each line of the test data reads as a typed event, and no
// typed alternative is left without a line. Adding an alternative to `Event` therefore also needs
// a new line in `events.jsonl`, or the count at the end no longer matches.
TEST(EventUnion, ReadsEveryTypeTyped)
{
    // Variant indexes met so far, used to spot two lines of the same type and to count the types
    // covered.
    std::set<std::size_t> seen;
    auto const texts = typed_events();
    // Stops here when the data file is missing or empty, so that this shows up as itself and not
    // as a wrong count after a loop that never ran.
    ASSERT_FALSE(texts.empty());
    for (auto const& text : texts) {
        // Adds the payload to any failure message of this pass; the index alone would not tell
        // which line was at fault.
        SCOPED_TRACE(text);
        auto from_text = json::read<Event>(text);
        ASSERT_TRUE(from_text.has_value());
        // A raw event writes back the same text as a typed one when the input is already in the
        // writer's form, so the text comparison below can't notice a fallback to `Unknown`. This
        // check does.
        EXPECT_FALSE(std::holds_alternative<json::Unknown>(*from_text));
        // The comparison is on exact text, so the data lines must have the writer's own key order,
        // spacing and number form. A double, for instance, is written `1.0`, not `1`.
        EXPECT_EQ(json::to_text(*from_text), text);
        // Takes the second way in, from an already parsed value instead of from text; both must
        // agree. The result of `parse` is dereferenced without a check because the same text has
        // just been read as an event.
        auto from_value = json::read<Event>(*json::parse(text));
        ASSERT_TRUE(from_value.has_value());
        EXPECT_EQ(from_value->index(), from_text->index());
        EXPECT_EQ(json::to_text(*from_value), text);
        // `second` is false when the index was already there, so two lines of one type fail. With
        // repeats and `Unknown` ruled out, the final count is enough to prove coverage: a union of
        // four alternatives, one of them `Unknown`, needs exactly three distinct indexes.
        EXPECT_TRUE(seen.insert(from_text->index()).second);
    }
    // Every known alternative has its payload above.
    EXPECT_EQ(seen.size(), std::variant_size_v<Event::variant> - 1);
}

// Separates two outcomes that both count as a successful read. When the type is known and its
// properties fit, the event is rebuilt from its known fields, so extra keys vanish and `type`
// moves to the front. When the type is unknown or a field doesn't fit, the whole event stays raw,
// extra keys and key order included. A null shows the difference: in the optional `branch` it
// counts as absent and is dropped, in the required `diff` it makes the typed read fail. Text that
// is not complete JSON is still an error.
TEST(EventUnion, KeepsWhatItCannotRead)
{
    // Key order reveals which path a row took. With `sessionID` as `"s"`, the first row comes back
    // with `type` in front, hence typed; the later row with `sessionID` as `1` keeps `properties`
    // in front, hence raw. Raw values keep their structure, but numbers are written anew, so
    // `1.50` becomes `1.5`. Type names match by exact case, and properties given as an array are
    // read by position: `["/a"]` fills `file`.
    run({
        // Written back typed: "type" first, then "properties", nothing else.
        { "Event", R"({"properties":{"sessionID":"s","extra":1},"id":7,"type":"session.idle"})",
            R"({"type":"session.idle","properties":{"sessionID":"s"}})" },
        { "Event", R"({"type":"server.reset","properties":{"x":1}})", R"({"type":"server.reset"})" },
        { "Event", R"({"type":"lsp.updated","properties":{"a":[1],"b":null}})",
            R"({"type":"lsp.updated","properties":{}})" },
        { "Event", R"({"type":"server.connected","properties":[]})",
            R"({"type":"server.connected","properties":{}})" },
        { "Event", R"({"type":"file.edited","properties":["/a"]})",
            R"({"type":"file.edited","properties":{"file":"/a"}})" },
        { "Event", R"({"type":"vcs.branch.updated","properties":{"branch":null}})",
            R"({"type":"vcs.branch.updated","properties":{}})" },
        { "Event", R"({"type":"session.error","properties":{"error":null}})",
            R"({"type":"session.error","properties":{}})" },
        { "Event",
            R"({"type":"session.status","properties":{"sessionID":"s","status":{"type":"busy","x":1}}})",
            R"({"type":"session.status","properties":{"sessionID":"s","status":{"type":"busy"}}})" },
        { "Event", R"({"type":"session.status","properties":{"sessionID":"s","status":"napping"}})",
            R"({"type":"session.status","properties":{"sessionID":"s","status":"napping"}})" },
        { "Event",
            R"({"type":"message.part.updated","properties":{"part":{"type":"text","id":"p","sessionID":"s","messageID":"m","text":""},"delta":null}})",
            R"({"type":"message.part.updated","properties":{"part":{"type":"text","id":"p","sessionID":"s","messageID":"m","text":""}}})" },
        { "Event", R"({"type":"mcp.tools.changed","properties":{"server":"fs"}})",
            R"({"type":"mcp.tools.changed","properties":{"server":"fs"}})" },
        // A server whose status is none known stays raw inside the typed event.
        { "Event", R"({"type":"mcp.status.changed","properties":{"status":{"b":{"status":"asleep"},"a":7}}})",
            R"({"type":"mcp.status.changed","properties":{"status":{"b":{"status":"asleep"},"a":7}}})" },
        // Unknown types, and known ones that fail, are kept byte for byte.
        { "Event", R"({"z":1.50,"type":"brand.new","properties":{"b":1,"a":2}})",
            R"({"z":1.5,"type":"brand.new","properties":{"b":1,"a":2}})" },
        { "Event", R"({"type":"Session.Idle","properties":{"sessionID":"s"}})",
            R"({"type":"Session.Idle","properties":{"sessionID":"s"}})" },
        { "Event", R"({"type":"server.heartbeat","properties":{}})",
            R"({"type":"server.heartbeat","properties":{}})" },
        { "Event", R"({"type":5,"properties":{}})", R"({"type":5,"properties":{}})" },
        { "Event", R"({"properties":{"sessionID":"s"}})", R"({"properties":{"sessionID":"s"}})" },
        { "Event", R"("session.idle")", R"("session.idle")" },
        { "Event", "null", "null" },
        { "Event", R"(["session.idle",{"sessionID":"s"}])", R"(["session.idle",{"sessionID":"s"}])" },
        { "Event", R"({"type":"session.idle"})", R"({"type":"session.idle"})" },
        { "Event", R"({"type":"session.idle","properties":{}})",
            R"({"type":"session.idle","properties":{}})" },
        { "Event", R"({"properties":{"sessionID":1},"type":"session.idle"})",
            R"({"properties":{"sessionID":1},"type":"session.idle"})" },
        { "Event", R"({"type":"server.connected","properties":null})",
            R"({"type":"server.connected","properties":null})" },
        { "Event",
            R"({"type":"installation.update-available","properties":{"version":"1","installable":"yes"}})",
            R"({"type":"installation.update-available","properties":{"version":"1","installable":"yes"}})" },
        { "Event", R"({"type":"installation.updated","properties":{"version":2}})",
            R"({"type":"installation.updated","properties":{"version":2}})" },
        { "Event",
            R"({"type":"session.budget.completed","properties":{"sessionID":"s","continuationCount":1,"pct":3,"turnTokens":4,"budget":5,"diminishingReturns":0,"durationMs":6}})",
            R"({"type":"session.budget.completed","properties":{"sessionID":"s","continuationCount":1,"pct":3,"turnTokens":4,"budget":5,"diminishingReturns":0,"durationMs":6}})" },
        { "Event", R"({"type":"session.diff","properties":{"sessionID":"s","diff":null}})",
            R"({"type":"session.diff","properties":{"sessionID":"s","diff":null}})" },
        { "Event", R"({"type":"message.part.updated","properties":{"part":{"type":"text"},"delta":5}})",
            R"({"type":"message.part.updated","properties":{"part":{"type":"text"},"delta":5}})" },
        { "Event", R"({"type":"todo.updated","properties":{"sessionID":"s","todos":[{"status":"x"}]}})",
            R"({"type":"todo.updated","properties":{"sessionID":"s","todos":[{"status":"x"}]}})" },
        { "Event",
            R"({"type":"task.created","properties":{"id":"t","sessionID":"s","messageID":"m","partID":"p","command":"c","status":3,"startTime":1}})",
            R"({"type":"task.created","properties":{"id":"t","sessionID":"s","messageID":"m","partID":"p","command":"c","status":3,"startTime":1}})" },
        { "Event",
            R"({"type":"question.replied","properties":{"sessionID":"s","requestID":"q","answers":["A"]}})",
            R"({"type":"question.replied","properties":{"sessionID":"s","requestID":"q","answers":["A"]}})" },
        { "Event", R"({"type":"pty.exited","properties":{"id":"t"}})",
            R"({"type":"pty.exited","properties":{"id":"t"}})" },
        { "Event",
            R"({"type":"permission.replied","properties":{"sessionID":"s","requestID":"p","reply":null}})",
            R"({"type":"permission.replied","properties":{"sessionID":"s","requestID":"p","reply":null}})" },
        // From text, a repeated key inside the payload keeps its last value, as in a parsed value.
        { "Event", R"({"type":"session.idle","properties":{"sessionID":"a","sessionID":"b"}})",
            R"({"type":"session.idle","properties":{"sessionID":"b"}})" },
        { "Event", R"({"type":"mcp.status.changed","properties":{"status":[]}})",
            R"({"type":"mcp.status.changed","properties":{"status":[]}})" },
        { "Event", R"({"type":"session.created","properties":{"info":{"id":"s"}}})",
            R"({"type":"session.created","properties":{"info":{"id":"s"}}})" },
        { "Event", R"({"type":"schedule.updated","properties":{}})",
            R"({"type":"schedule.updated","properties":{}})" },
        { "Event", R"({"type":)", "error: EOF while parsing a value at line 1 column 8" },
    });
}

// Reads the records without the union around them, so the errors that `Event` would turn into a
// raw value become visible. Unknown keys and the order of the input don't matter, a null optional
// field is left out on writing, and a missing required field is reported by its JSON name.
TEST(EventProperties, FollowTheRecordRules)
{
    // The column tells where reading stopped. A missing field is noticed at the closing brace:
    // `{"sessionID":"s"}` has 17 characters, so `layer` is missed at column 17. A wrong type is
    // reported at the end of the offending value: in `{"server":null}` the null fills columns 11
    // to 14, hence 14. These texts are compared whole, so changing an input's length also changes
    // its expected column.
    run({
        { "EventSessionCompactedProperties", R"({"layer":"l","sessionID":"s","tokensBefore":null})",
            R"({"sessionID":"s","layer":"l"})" },
        { "EventSessionCompactedProperties", R"({"sessionID":"s"})",
            "error: missing field `layer` at line 1 column 17" },
        { "EventSessionCompactedProperties", R"({"sessionID":"s","layer":"l","tokensFreed":"1"})",
            "error: invalid type: string \"1\", expected f64 at line 1 column 46" },
        { "EventSessionCompactionFailedProperties", "{}",
            "error: missing field `sessionID` at line 1 column 2" },
        { "EventConfigManagedPolicyChangedProperties", "{}",
            "error: missing field `url` at line 1 column 2" },
        { "EventConfigManagedPolicyChangedProperties", R"({"url":"u"})",
            "error: missing field `changedKeys` at line 1 column 11" },
        { "EventConfigChangedProperties", R"({"source":"s","file":"f"})", R"({"file":"f","source":"s"})" },
        { "EventInstallationUpdateAvailableProperties", R"({"version":"1","command":null})",
            R"({"version":"1"})" },
        { "EventInstallationUpdateAvailableProperties", "[]",
            "error: invalid length 0, expected struct EventInstallationUpdateAvailableProperties with 3 "
            "elements at line 1 column 2" },
        { "EventMcpToolsChanged", R"({"type":"mcp.tools.changed","properties":"fs"})",
            "error: invalid type: string \"fs\", expected struct EventMcpToolsChangedProperties at line 1 "
            "column 45" },
        { "EventServerConnected", R"({"type":"server.connected"})",
            "error: missing field `properties` at line 1 column 27" },
        { "EventFlagRefreshedProperties", R"({"count":12})",
            "error: missing field `source` at line 1 column 12" },
        { "EventSessionPromptSuggestionProperties", R"({"sessionID":"s","suggestion":"x","variant":"guess"})",
            R"({"sessionID":"s","suggestion":"x","variant":"guess"})" },
        { "EventSessionPromptSuggestionProperties", R"({"sessionID":"s","suggestion":"x"})",
            "error: missing field `variant` at line 1 column 34" },
        { "EventSessionPromptSuggestionProperties", R"({"sessionID":"s","suggestion":"x","variant":1})",
            "error: data did not match any variant of untagged enum "
            "EventSessionPromptSuggestionPropertiesVariant at line 1 column 45" },
        { "EventPermissionRepliedProperties", R"({"sessionID":"s","requestID":"p","reply":2})",
            "error: data did not match any variant of untagged enum EventPermissionRepliedPropertiesReply at "
            "line 1 column 42" },
        { "EventTaskCreatedProperties", "{}", "error: missing field `id` at line 1 column 2" },
        { "EventTaskCreatedProperties",
            R"({"id":"t","sessionID":"s","messageID":"m","partID":"p","command":"c","status":"running"})",
            "error: missing field `startTime` at line 1 column 88" },
        { "EventTaskCreatedProperties",
            R"({"id":"t","sessionID":"s","messageID":"m","partID":"p","command":"c","status":"running","startTime":1,"isBackground":"no"})",
            "error: invalid type: string \"no\", expected a boolean at line 1 column 121" },
        { "EventFileWatcherUpdatedProperties", R"({"file":"f"})",
            "error: missing field `event` at line 1 column 12" },
        { "EventMcpToolsChangedProperties", R"({"server":null})",
            "error: invalid type: null, expected a string at line 1 column 14" },
        { "EventAgentThreadCreatedProperties", R"({"status":"running"})",
            "error: missing field `id` at line 1 column 20" },
        { "EventAgentThreadCreatedProperties", R"({"id":"a","status":"running","depth":1,"created":2})",
            "error: missing field `nickname` at line 1 column 51" },
        { "EventAgentLimitReachedProperties", R"({"activeThreads":1})",
            "error: missing field `maxThreads` at line 1 column 19" },
        { "EventAgentCoordinatorDispatchedProperties", R"({"sessionID":"s","taskID":"t"})",
            "error: missing field `description` at line 1 column 30" },
        { "EventAgentTeamCreatedProperties", R"({"name":"n","members":[1]})",
            "error: invalid type: integer `1`, expected a string at line 1 column 24" },
        { "EventSwarmMessageReceivedProperties",
            R"({"id":"i","from":"a","to":"b","type":"t","payload":null,"time":1})",
            R"({"id":"i","from":"a","to":"b","type":"t","time":1.0})" },
        { "EventSwarmMessageReceivedProperties", R"({"id":"i","from":"a","to":"b","type":"t"})",
            "error: missing field `time` at line 1 column 41" },
        { "EventScheduleFiredProperties", R"({"sessionID":"s","id":"x"})", R"({"id":"x","sessionID":"s"})" },
        { "EventPtyCreatedProperties", R"({})", "error: missing field `info` at line 1 column 2" },
        { "EventSessionStatusProperties", R"({"sessionID":"s"})",
            "error: missing field `status` at line 1 column 17" },
        { "EventMcpStatusChangedProperties", R"({"status":{}})", R"({"status":{}})" },
        { "EventMcpStatusChangedProperties", R"({"status":"fs"})",
            "error: invalid type: string \"fs\", expected a map at line 1 column 14" },
        { "EventMessageUpdatedProperties", "{}", "error: missing field `info` at line 1 column 2" },
    });
}

// The envelope is strict about itself and lenient about its content. A missing `payload` key or a
// `directory` that is not a string fails the read, while a payload that is no known event, even
// null, is kept raw inside a good envelope.
TEST(GlobalEventEnvelope, ReadsTheFolderAndThePayload)
{
    // Already in the writer's form, with `type` first and no spaces, so the same string can serve
    // as input and as expected output.
    std::string idle = R"({"type":"session.idle","properties":{"sessionID":"s"}})";
    // The array row fills the fields by position, `directory` before `payload`, and is written
    // back as an object. A null `directory` is dropped, as is the stray `type` beside the payload.
    run({
        { "GlobalEvent", R"({"directory":"/p","payload":)" + idle + "}",
            R"({"directory":"/p","payload":)" + idle + "}" },
        { "GlobalEvent", R"({"payload":)" + idle + R"(,"directory":null,"type":"x"})",
            R"({"payload":)" + idle + "}" },
        { "GlobalEvent", R"(["/p",)" + idle + "]", R"({"directory":"/p","payload":)" + idle + "}" },
        { "GlobalEvent", R"({"payload":null})", R"({"payload":null})" },
        { "GlobalEvent", R"({"payload":{"type":"session.idle","properties":{}}})",
            R"({"payload":{"type":"session.idle","properties":{}}})" },
        { "GlobalEvent", R"({"directory":"/p"})", "error: missing field `payload` at line 1 column 18" },
        { "GlobalEvent", R"({"directory":1,"payload":{}})",
            "error: invalid type: integer `1`, expected a string at line 1 column 14" },
        { "GlobalEvent", R"("text")",
            "error: invalid type: string \"text\", expected struct Wire at line 1 column 6" },
        { "GlobalEvent", "3", "error: invalid type: integer `3`, expected struct Wire at line 1 column 1" },
    });
    // The table compares text, and this payload would look the same whether typed or raw. Reading
    // it directly shows that the members are really filled.
    auto read = json::read<velquin::types::GlobalEvent>(R"({"directory":"/p","payload":)" + idle + "}");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->directory, "/p");
    auto const* event = std::get_if<velquin::types::EventSessionIdle>(&read->payload);
    // `get_if` gives null when the payload holds another alternative, `Unknown` included, so the
    // test has to stop before the pointer is used.
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->properties.session_id, "s");
}
