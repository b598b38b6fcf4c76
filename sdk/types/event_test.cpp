#include <sdk/types/case_table.hpp>
#include <sdk/types/event.hpp>

#include <base/json/codec.hpp>

#include <gtest/gtest.h>

#include <set>

using velquin::types::testing::run;

namespace {

namespace json = base::json;
using velquin::types::Event;

// One well-formed payload of every typed event, as the writer gives it back.
std::vector<std::string> const typed_events {
    R"({"type":"global.disposed","properties":{}})",
    R"({"type":"server.connected","properties":{}})",
    R"({"type":"server.instance.disposed","properties":{}})",
    R"({"type":"server.reset"})",
    R"({"type":"installation.updated","properties":{"version":"1.2.3"}})",
    R"({"type":"installation.update-available","properties":{"version":"2.0","command":"up","installable":true}})",
    R"({"type":"project.updated","properties":{"id":"p","worktree":"/w","time":{"created":1.0,"updated":2.0},"sandboxes":[]}})",
    R"({"type":"config.changed","properties":{"file":"/c.json","source":"user"}})",
    R"({"type":"config.managed.policy_changed","properties":{"url":"u","changedKeys":[],"hash":"h"}})",
    R"({"type":"flag.refreshed","properties":{"source":"remote","count":12.0}})",
    R"({"type":"session.created","properties":{"info":{"id":"s","projectID":"p","directory":"/d","title":"t","version":"v","time":{"created":1.0,"updated":2.0}}}})",
    R"({"type":"session.updated","properties":{"info":{"id":"s","projectID":"p","directory":"/d","title":"t","version":"v","time":{"created":1.0,"updated":2.0}}}})",
    R"({"type":"session.deleted","properties":{"info":{"id":"s","projectID":"p","directory":"/d","title":"t","version":"v","time":{"created":1.0,"updated":2.0}}}})",
    R"({"type":"session.status","properties":{"sessionID":"s","status":{"type":"retry","attempt":2.0,"message":"slow","next":5.0}}})",
    R"({"type":"session.idle","properties":{"sessionID":"s"}})",
    R"({"type":"session.diff","properties":{"sessionID":"s","diff":[{"file":"a","before":"","after":"x","additions":1.0,"deletions":0.0}]}})",
    R"({"type":"session.error","properties":{"sessionID":"s","error":{"name":"MessageAbortedError","data":{"message":"stop"}}}})",
    R"({"type":"session.compacted","properties":{"sessionID":"s","layer":"l","tokensBefore":10.0,"tokensAfter":5.0,"tokensFreed":5.0,"durationMs":1.5,"summarizerInputTokens":1.0,"summarizerOutputTokens":2.0,"summarizerCost":0.01}})",
    R"({"type":"session.compaction.failed","properties":{"sessionID":"s","layer":"l","error":"e","consecutiveFailures":2.0}})",
    R"({"type":"session.tool_summary","properties":{"sessionID":"s","summary":"ran","messageID":"m"}})",
    R"({"type":"session.prompt_suggestion","properties":{"sessionID":"s","suggestion":"go on","variant":"user_intent"}})",
    R"({"type":"session.budget.completed","properties":{"sessionID":"s","continuationCount":1.0,"pct":3.0,"turnTokens":4.0,"budget":5.0,"diminishingReturns":false,"durationMs":6.0}})",
    R"({"type":"session.notification.queued","properties":{"sessionID":"s","taskID":"t","priority":"Now"}})",
    R"({"type":"session.notification.drained","properties":{"sessionID":"s","count":2.0}})",
    R"({"type":"session.verification_verdict","properties":{"sessionID":"s","verdict":"pass"}})",
    R"({"type":"message.updated","properties":{"info":{"role":"user","id":"msg_1","sessionID":"ses_1","time":{"created":1.0},"agent":"build","model":{"providerID":"p","modelID":"m"}}}})",
    R"({"type":"message.removed","properties":{"sessionID":"s","messageID":"m"}})",
    R"({"type":"message.part.updated","properties":{"part":{"type":"text","id":"p","sessionID":"s","messageID":"m","text":"hi"},"delta":"hi"}})",
    R"({"type":"message.part.removed","properties":{"sessionID":"s","messageID":"m","partID":"p"}})",
    R"({"type":"permission.asked","properties":{"id":"p","sessionID":"s","permission":"bash","patterns":["*"],"metadata":{"n":1},"always":[],"tool":{"messageID":"m","callID":"c"}}})",
    R"({"type":"permission.replied","properties":{"sessionID":"s","requestID":"p","reply":"Always"}})",
    R"({"type":"permission.declined","properties":{"id":"p","sessionID":"s","permission":"edit","patterns":[],"metadata":{},"always":[]}})",
    R"({"type":"question.asked","properties":{"id":"q","sessionID":"s","questions":[{"question":"?","header":"h","options":[{"label":"A","description":"a"}],"multiple":true}]}})",
    R"({"type":"question.replied","properties":{"sessionID":"s","requestID":"q","answers":[[]]}})",
    R"({"type":"question.rejected","properties":{"sessionID":"s","requestID":"q"}})",
    R"({"type":"todo.updated","properties":{"sessionID":"s","todos":[{"content":"c","status":"pending","priority":"high","id":"1"}]}})",
    R"({"type":"task.created","properties":{"id":"t","sessionID":"s","messageID":"m","partID":"p","command":"make","status":"running","startTime":1.0}})",
    R"({"type":"task.updated","properties":{"id":"t","sessionID":"s","messageID":"m","partID":"p","command":"make","status":"completed","pid":7.0,"exitCode":0.0,"outputFilePath":"/o","startTime":1.0,"endTime":2.0,"isBackground":true,"error":"e"}})",
    R"({"type":"task.removed","properties":{"id":"t"}})",
    R"({"type":"task.activated","properties":{"id":"t"}})",
    R"({"type":"task.deactivated","properties":{"id":"t"}})",
    R"({"type":"task.backgrounded","properties":{"id":"t"}})",
    R"({"type":"command.executed","properties":{"name":"review","sessionID":"s","arguments":"a b","messageID":"m"}})",
    R"({"type":"file.edited","properties":{"file":"/a"}})",
    R"({"type":"file.watcher.updated","properties":{"file":"/a","event":"rename"}})",
    R"({"type":"vcs.branch.updated","properties":{"branch":"main"}})",
    R"({"type":"lsp.updated","properties":{}})",
    R"({"type":"lsp.client.diagnostics","properties":{"serverID":"clangd","path":"/a.c"}})",
    R"({"type":"mcp.status.changed","properties":{"status":{"zeta":{"status":"connected"},"alpha":{"status":"disabled"}}}})",
    R"({"type":"mcp.tools.changed","properties":{"server":"fs"}})",
    R"({"type":"pty.created","properties":{"info":{"id":"t","title":"sh","command":"bash","args":["-l"],"cwd":"/","status":"running","pid":9.0}}})",
    R"({"type":"pty.updated","properties":{"info":{"id":"t","title":"sh","command":"bash","args":[],"cwd":"/","status":"exited","pid":9.0}}})",
    R"({"type":"pty.exited","properties":{"id":"t","exitCode":1.0}})",
    R"({"type":"pty.deleted","properties":{"id":"t"}})",
    R"({"type":"schedule.created","properties":{"info":{"id":"i","title":"t","prompt":"p","directory":"/d","spec":{"type":"cron","expr":"0 9 * * 1-5"},"enabled":true,"createdAt":1.0,"runCount":3.0}}})",
    R"({"type":"schedule.updated","properties":{"info":{"id":"i","title":"t","prompt":"p","directory":"/d","spec":{"type":"cron","expr":"0 9 * * 1-5"},"enabled":true,"createdAt":1.0,"runCount":3.0}}})",
    R"({"type":"schedule.removed","properties":{"id":"x"}})",
    R"({"type":"schedule.fired","properties":{"id":"x","sessionID":"s"}})",
    R"({"type":"agent.team.created","properties":{"name":"n","members":["a","b"]}})",
    R"({"type":"agent.team.deleted","properties":{"name":"n"}})",
    R"({"type":"agent.thread.created","properties":{"id":"a","nickname":"n","status":"running","depth":1.0,"created":2.0}})",
    R"({"type":"agent.thread.completed","properties":{"id":"a","parentID":"p","nickname":"n","role":"r","status":"completed","depth":1.0,"created":2.0,"completed":3.0,"error":"e"}})",
    R"({"type":"agent.thread.error","properties":{"id":"a","nickname":"n","status":"error","depth":0.0,"created":2.0}})",
    R"({"type":"agent.thread.interrupted","properties":{"id":"a","nickname":"n","status":"asleep","depth":0.0,"created":2.0}})",
    R"({"type":"agent.workitem.updated","properties":{"items":[{"id":"w","subject":"s","description":"d","status":"in_progress","blocks":[],"blocked_by":[],"created":1.0,"updated":2.0}]}})",
    R"({"type":"agent.limit.reached","properties":{"maxThreads":4.0,"activeThreads":4.0}})",
    R"({"type":"agent.coordinator.enabled","properties":{"sessionID":"s"}})",
    R"({"type":"agent.coordinator.disabled","properties":{"sessionID":"s"}})",
    R"({"type":"agent.coordinator.dispatched","properties":{"sessionID":"s","taskID":"t","workerSessionID":"w","agent":"a","description":"d"}})",
    R"({"type":"agent.coordinator.dispatch_updated","properties":{"sessionID":"s","taskID":"t","status":"stopped"}})",
    R"({"type":"swarm.message.received","properties":{"id":"i","from":"a","to":"b","type":"note","payload":{"z":1,"a":[true]},"time":1.0}})",
    R"({"type":"swarm.mailbox.message","properties":{"id":"i","from":"a","to":"b","type":"note","time":1.0}})",
};

}

TEST(EventUnion, ReadsEveryTypeTyped)
{
    std::set<std::size_t> seen;
    for (auto const& text : typed_events) {
        SCOPED_TRACE(text);
        auto from_text = json::read<Event>(text);
        ASSERT_TRUE(from_text.has_value());
        EXPECT_FALSE(std::holds_alternative<json::Unknown>(*from_text));
        EXPECT_EQ(json::to_text(*from_text), text);
        auto from_value = json::read<Event>(*json::parse(text));
        ASSERT_TRUE(from_value.has_value());
        EXPECT_EQ(from_value->index(), from_text->index());
        EXPECT_EQ(json::to_text(*from_value), text);
        EXPECT_TRUE(seen.insert(from_text->index()).second);
    }
    // Every known alternative has its payload above.
    EXPECT_EQ(seen.size(), std::variant_size_v<Event::variant> - 1);
}

TEST(EventUnion, KeepsWhatItCannotRead)
{
    run({
        // Written back typed: "type" first, then "properties", nothing else.
        { "Event", R"({"properties":{"sessionID":"s","extra":1},"id":7,"type":"session.idle"})",
            R"({"type":"session.idle","properties":{"sessionID":"s"}})" },
        { "Event", R"({"type":"server.reset","properties":{"x":1}})", R"({"type":"server.reset"})" },
        { "Event", R"({"type":"lsp.updated","properties":{"a":[1],"b":null}})", R"({"type":"lsp.updated","properties":{}})" },
        { "Event", R"({"type":"server.connected","properties":[]})", R"({"type":"server.connected","properties":{}})" },
        { "Event", R"({"type":"file.edited","properties":["/a"]})", R"({"type":"file.edited","properties":{"file":"/a"}})" },
        { "Event", R"({"type":"vcs.branch.updated","properties":{"branch":null}})", R"({"type":"vcs.branch.updated","properties":{}})" },
        { "Event", R"({"type":"session.error","properties":{"error":null}})", R"({"type":"session.error","properties":{}})" },
        { "Event", R"({"type":"session.status","properties":{"sessionID":"s","status":{"type":"busy","x":1}}})",
            R"({"type":"session.status","properties":{"sessionID":"s","status":{"type":"busy"}}})" },
        { "Event", R"({"type":"session.status","properties":{"sessionID":"s","status":"napping"}})",
            R"({"type":"session.status","properties":{"sessionID":"s","status":"napping"}})" },
        { "Event", R"({"type":"message.part.updated","properties":{"part":{"type":"text","id":"p","sessionID":"s","messageID":"m","text":""},"delta":null}})",
            R"({"type":"message.part.updated","properties":{"part":{"type":"text","id":"p","sessionID":"s","messageID":"m","text":""}}})" },
        { "Event", R"({"type":"mcp.tools.changed","properties":{"server":"fs"}})", R"({"type":"mcp.tools.changed","properties":{"server":"fs"}})" },
        // A server whose status is none known stays raw inside the typed event.
        { "Event", R"({"type":"mcp.status.changed","properties":{"status":{"b":{"status":"asleep"},"a":7}}})",
            R"({"type":"mcp.status.changed","properties":{"status":{"b":{"status":"asleep"},"a":7}}})" },
        // Unknown types, and known ones that fail, are kept byte for byte.
        { "Event", R"({"z":1.50,"type":"brand.new","properties":{"b":1,"a":2}})", R"({"z":1.5,"type":"brand.new","properties":{"b":1,"a":2}})" },
        { "Event", R"({"type":"Session.Idle","properties":{"sessionID":"s"}})", R"({"type":"Session.Idle","properties":{"sessionID":"s"}})" },
        { "Event", R"({"type":"server.heartbeat","properties":{}})", R"({"type":"server.heartbeat","properties":{}})" },
        { "Event", R"({"type":5,"properties":{}})", R"({"type":5,"properties":{}})" },
        { "Event", R"({"properties":{"sessionID":"s"}})", R"({"properties":{"sessionID":"s"}})" },
        { "Event", R"("session.idle")", R"("session.idle")" },
        { "Event", "null", "null" },
        { "Event", R"(["session.idle",{"sessionID":"s"}])", R"(["session.idle",{"sessionID":"s"}])" },
        { "Event", R"({"type":"session.idle"})", R"({"type":"session.idle"})" },
        { "Event", R"({"type":"session.idle","properties":{}})", R"({"type":"session.idle","properties":{}})" },
        { "Event", R"({"properties":{"sessionID":1},"type":"session.idle"})", R"({"properties":{"sessionID":1},"type":"session.idle"})" },
        { "Event", R"({"type":"server.connected","properties":null})", R"({"type":"server.connected","properties":null})" },
        { "Event", R"({"type":"installation.update-available","properties":{"version":"1","installable":"yes"}})",
            R"({"type":"installation.update-available","properties":{"version":"1","installable":"yes"}})" },
        { "Event", R"({"type":"installation.updated","properties":{"version":2}})", R"({"type":"installation.updated","properties":{"version":2}})" },
        { "Event", R"({"type":"session.budget.completed","properties":{"sessionID":"s","continuationCount":1,"pct":3,"turnTokens":4,"budget":5,"diminishingReturns":0,"durationMs":6}})",
            R"({"type":"session.budget.completed","properties":{"sessionID":"s","continuationCount":1,"pct":3,"turnTokens":4,"budget":5,"diminishingReturns":0,"durationMs":6}})" },
        { "Event", R"({"type":"session.diff","properties":{"sessionID":"s","diff":null}})", R"({"type":"session.diff","properties":{"sessionID":"s","diff":null}})" },
        { "Event", R"({"type":"message.part.updated","properties":{"part":{"type":"text"},"delta":5}})",
            R"({"type":"message.part.updated","properties":{"part":{"type":"text"},"delta":5}})" },
        { "Event", R"({"type":"todo.updated","properties":{"sessionID":"s","todos":[{"status":"x"}]}})",
            R"({"type":"todo.updated","properties":{"sessionID":"s","todos":[{"status":"x"}]}})" },
        { "Event", R"({"type":"task.created","properties":{"id":"t","sessionID":"s","messageID":"m","partID":"p","command":"c","status":3,"startTime":1}})",
            R"({"type":"task.created","properties":{"id":"t","sessionID":"s","messageID":"m","partID":"p","command":"c","status":3,"startTime":1}})" },
        { "Event", R"({"type":"question.replied","properties":{"sessionID":"s","requestID":"q","answers":["A"]}})",
            R"({"type":"question.replied","properties":{"sessionID":"s","requestID":"q","answers":["A"]}})" },
        { "Event", R"({"type":"pty.exited","properties":{"id":"t"}})", R"({"type":"pty.exited","properties":{"id":"t"}})" },
        { "Event", R"({"type":"permission.replied","properties":{"sessionID":"s","requestID":"p","reply":null}})",
            R"({"type":"permission.replied","properties":{"sessionID":"s","requestID":"p","reply":null}})" },
        // From text, a repeated key inside the payload keeps its last value, as in a parsed value.
        { "Event", R"({"type":"session.idle","properties":{"sessionID":"a","sessionID":"b"}})",
            R"({"type":"session.idle","properties":{"sessionID":"b"}})" },
        { "Event", R"({"type":"mcp.status.changed","properties":{"status":[]}})", R"({"type":"mcp.status.changed","properties":{"status":[]}})" },
        { "Event", R"({"type":"session.created","properties":{"info":{"id":"s"}}})", R"({"type":"session.created","properties":{"info":{"id":"s"}}})" },
        { "Event", R"({"type":"schedule.updated","properties":{}})", R"({"type":"schedule.updated","properties":{}})" },
        { "Event", R"({"type":)", "error: EOF while parsing a value at line 1 column 8" },
    });
}

TEST(EventProperties, FollowTheRecordRules)
{
    run({
        { "EventSessionCompactedProperties", R"({"layer":"l","sessionID":"s","tokensBefore":null})", R"({"sessionID":"s","layer":"l"})" },
        { "EventSessionCompactedProperties", R"({"sessionID":"s"})", "error: missing field `layer` at line 1 column 17" },
        { "EventSessionCompactedProperties", R"({"sessionID":"s","layer":"l","tokensFreed":"1"})",
            "error: invalid type: string \"1\", expected f64 at line 1 column 46" },
        { "EventSessionCompactionFailedProperties", "{}", "error: missing field `sessionID` at line 1 column 2" },
        { "EventConfigManagedPolicyChangedProperties", "{}", "error: missing field `url` at line 1 column 2" },
        { "EventConfigManagedPolicyChangedProperties", R"({"url":"u"})", "error: missing field `changedKeys` at line 1 column 11" },
        { "EventConfigChangedProperties", R"({"source":"s","file":"f"})", R"({"file":"f","source":"s"})" },
        { "EventInstallationUpdateAvailableProperties", R"({"version":"1","command":null})", R"({"version":"1"})" },
        { "EventInstallationUpdateAvailableProperties", "[]",
            "error: invalid length 0, expected struct EventInstallationUpdateAvailableProperties with 3 elements at line 1 column 2" },
        { "EventMcpToolsChanged", R"({"type":"mcp.tools.changed","properties":"fs"})",
            "error: invalid type: string \"fs\", expected struct EventMcpToolsChangedProperties at line 1 column 45" },
        { "EventServerConnected", R"({"type":"server.connected"})", "error: missing field `properties` at line 1 column 27" },
        { "EventFlagRefreshedProperties", R"({"count":12})", "error: missing field `source` at line 1 column 12" },
        { "EventSessionPromptSuggestionProperties", R"({"sessionID":"s","suggestion":"x","variant":"guess"})",
            R"({"sessionID":"s","suggestion":"x","variant":"guess"})" },
        { "EventSessionPromptSuggestionProperties", R"({"sessionID":"s","suggestion":"x"})", "error: missing field `variant` at line 1 column 34" },
        { "EventSessionPromptSuggestionProperties", R"({"sessionID":"s","suggestion":"x","variant":1})",
            "error: data did not match any variant of untagged enum EventSessionPromptSuggestionPropertiesVariant at line 1 column 46" },
        { "EventPermissionRepliedProperties", R"({"sessionID":"s","requestID":"p","reply":2})",
            "error: data did not match any variant of untagged enum EventPermissionRepliedPropertiesReply at line 1 column 43" },
        { "EventTaskCreatedProperties", "{}", "error: missing field `id` at line 1 column 2" },
        { "EventTaskCreatedProperties", R"({"id":"t","sessionID":"s","messageID":"m","partID":"p","command":"c","status":"running"})",
            "error: missing field `startTime` at line 1 column 88" },
        { "EventTaskCreatedProperties", R"({"id":"t","sessionID":"s","messageID":"m","partID":"p","command":"c","status":"running","startTime":1,"isBackground":"no"})",
            "error: invalid type: string \"no\", expected a boolean at line 1 column 121" },
        { "EventFileWatcherUpdatedProperties", R"({"file":"f"})", "error: missing field `event` at line 1 column 12" },
        { "EventMcpToolsChangedProperties", R"({"server":null})", "error: invalid type: null, expected a string at line 1 column 14" },
        { "EventAgentThreadCreatedProperties", R"({"status":"running"})", "error: missing field `id` at line 1 column 20" },
        { "EventAgentThreadCreatedProperties", R"({"id":"a","status":"running","depth":1,"created":2})",
            "error: missing field `nickname` at line 1 column 51" },
        { "EventAgentLimitReachedProperties", R"({"activeThreads":1})", "error: missing field `maxThreads` at line 1 column 19" },
        { "EventAgentCoordinatorDispatchedProperties", R"({"sessionID":"s","taskID":"t"})", "error: missing field `description` at line 1 column 30" },
        { "EventAgentTeamCreatedProperties", R"({"name":"n","members":[1]})", "error: invalid type: integer `1`, expected a string at line 1 column 24" },
        { "EventSwarmMessageReceivedProperties", R"({"id":"i","from":"a","to":"b","type":"t","payload":null,"time":1})",
            R"({"id":"i","from":"a","to":"b","type":"t","time":1.0})" },
        { "EventSwarmMessageReceivedProperties", R"({"id":"i","from":"a","to":"b","type":"t"})", "error: missing field `time` at line 1 column 41" },
        { "EventScheduleFiredProperties", R"({"sessionID":"s","id":"x"})", R"({"id":"x","sessionID":"s"})" },
        { "EventPtyCreatedProperties", R"({})", "error: missing field `info` at line 1 column 2" },
        { "EventSessionStatusProperties", R"({"sessionID":"s"})", "error: missing field `status` at line 1 column 17" },
        { "EventMcpStatusChangedProperties", R"({"status":{}})", R"({"status":{}})" },
        { "EventMcpStatusChangedProperties", R"({"status":"fs"})", "error: invalid type: string \"fs\", expected a map at line 1 column 14" },
        { "EventMessageUpdatedProperties", "{}", "error: missing field `info` at line 1 column 2" },
    });
}

TEST(GlobalEventEnvelope, ReadsTheFolderAndThePayload)
{
    std::string idle = R"({"type":"session.idle","properties":{"sessionID":"s"}})";
    run({
        { "GlobalEvent", R"({"directory":"/p","payload":)" + idle + "}", R"({"directory":"/p","payload":)" + idle + "}" },
        { "GlobalEvent", R"({"payload":)" + idle + R"(,"directory":null,"type":"x"})", R"({"payload":)" + idle + "}" },
        { "GlobalEvent", R"(["/p",)" + idle + "]", R"({"directory":"/p","payload":)" + idle + "}" },
        { "GlobalEvent", R"({"payload":null})", R"({"payload":null})" },
        { "GlobalEvent", R"({"payload":{"type":"session.idle","properties":{}}})", R"({"payload":{"type":"session.idle","properties":{}}})" },
        { "GlobalEvent", R"({"directory":"/p"})", "error: missing field `payload` at line 1 column 18" },
        { "GlobalEvent", R"({"directory":1,"payload":{}})", "error: invalid type: integer `1`, expected a string at line 1 column 14" },
        { "GlobalEvent", R"("text")", "error: invalid type: string \"text\", expected struct Wire at line 1 column 6" },
        { "GlobalEvent", "3", "error: invalid type: integer `3`, expected struct Wire at line 1 column 1" },
    });
    auto read = json::read<velquin::types::GlobalEvent>(R"({"directory":"/p","payload":)" + idle + "}");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->directory, "/p");
    auto const* event = std::get_if<velquin::types::EventSessionIdle>(&read->payload);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->properties.sessionID, "s");
}
