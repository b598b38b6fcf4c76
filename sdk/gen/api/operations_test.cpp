// Per API group: each operation's request as the engine double received it, for a client
// working in /w, and what the operation made of the reply.

#include <sdk/gen/api/exchange_test_support.hpp>

#include <sdk/gen/api/app.hpp>
#include <sdk/gen/api/auth.hpp>
#include <sdk/gen/api/command.hpp>
#include <sdk/gen/api/config.hpp>
#include <sdk/gen/api/find.hpp>
#include <sdk/gen/api/global.hpp>
#include <sdk/gen/api/mcp.hpp>
#include <sdk/gen/api/memory.hpp>
#include <sdk/gen/api/permission.hpp>
#include <sdk/gen/api/plugin.hpp>
#include <sdk/gen/api/provider.hpp>
#include <sdk/gen/api/question.hpp>
#include <sdk/gen/api/remote_bridge.hpp>
#include <sdk/gen/api/session.hpp>
#include <sdk/gen/api/worktree.hpp>

#include <gtest/gtest.h>

using namespace velquin;
using api_test::Case;
using api_test::shown;
using client::Client;

namespace {

// Wraps a text in the part type a prompt holds: text_part("hi") is sent as
// {"type":"text","text":"hi"}. The type key comes from the part type itself, since the text alone
// is set here.
types::PartInput text_part(std::string text)
{
    types::TextPartInput part;
    part.text = std::move(text);
    return part;
}

// A session as the engine sends it, and as its record writes it back.
std::string const session
    = R"({"id":"ses_1","projectID":"p","directory":"/w","title":"t","version":"1","time":{"created":1.0,"updated":2.0}})";
// The fixtures are compared as text after a round trip, so their keys stand in the order the
// record writes them, and numbers held as doubles are spelled 1.0 and not 1.
std::string const user_message
    = R"({"role":"user","id":"msg_1","sessionID":"ses_1","time":{"created":1.0},"agent":"build","model":{"providerID":"p","modelID":"m"}})";
// The token counts are doubles like the cost, so 10 is spelled 10.0 here; the nested path, tokens
// and cache records have to keep their key order too.
std::string const assistant_message
    = R"({"id":"msg_2","sessionID":"ses_1","time":{"created":1.0},"parentID":"msg_1","modelID":"m","providerID":"p","mode":"build","agent":"build","path":{"cwd":"/w","root":"/"},"cost":0.5,"tokens":{"input":10.0,"output":2.0,"reasoning":0.0,"cache":{"read":1.0,"write":0.0}}})";

}

// Operations that act on a session as a whole. A row gives a name, the call, the expected request
// line and body (nullopt for none), the reply to hand back and the text the result must have; a
// last number, where present, is the reply's HTTP status. Where a session is returned, reply and
// result are the same text.
TEST(SessionApi, LifecycleOperationsSendTheirRequests)
{
    // An unset field leaves its key out of the body: this record gives {"title":"draft notes"},
    // and the {} of the other create row gives an empty object.
    types::SessionCreateBody titled;
    titled.title = "draft notes";
    // The pairs follow the directory in the record's order: search, limit, include_archived,
    // search_content. In the text, the space becomes +, the & becomes %26 so that it cannot start
    // a new pair, and the last letter gives %C3%A9.
    types::SessionListQuery search;
    search.search = "draft notes&\xC3\xA9";
    search.limit = 20;
    search.include_archived = true;
    search.search_content = true;
    // A fractional start is sent unrounded, start=1.5. Its row answers with an object where a list
    // is due, so the result is Decode although the request is right.
    types::SessionListQuery from;
    from.start = 1.5;
    types::SessionUpdateBody rename;
    rename.title = "new";
    // A time that is present with nothing in it is still written, as {"time":{}}. On the wire this
    // differs from no time at all, which the empty update sends as {}.
    types::SessionUpdateBody archive;
    archive.time = types::SessionUpdateBodyTime {};
    // The field message_id is messageID in the JSON, and the row's body pins that spelling.
    types::SessionForkBody at;
    at.message_id = "msg_1";
    types::SessionRevertBody revert;
    revert.message_id = "msg_1";
    // The mode is made from its wire word, and the same word must come out again in the body.
    revert.mode = types::SessionRevertMode::from_text("conversation");
    // Without a mode the key is left out, and no default is filled in on this side.
    types::SessionRevertBody revert_plain;
    revert_plain.message_id = "msg_1";
    // The two trailing fields are unset and vanish from the body, which holds providerID and
    // modelID alone.
    types::SessionSummarizeBody summarize { "prov", "mod", std::nullopt, std::nullopt };
    // Calls that take no record, such as abort and unrevert, expect no body at all, while a create
    // or update with nothing set does send {}. The id "ses 1" becomes ses%201 in the path, where a
    // + would not stand for a space. An empty reply is a Decode error for a session as well as for
    // a boolean. The lambdas borrow the records above by reference, so those must live until check
    // returns.
    api_test::check({
        { "get", [](Client const& c) { return shown(c.session().get("ses_1")); },
            "GET /session/ses_1?directory=%2Fw", std::nullopt, session, session },
        { "get, empty reply", [](Client const& c) { return shown(c.session().get("ses_1")); },
            "GET /session/ses_1?directory=%2Fw", std::nullopt, "", "Decode" },
        { "get, not there", [](Client const& c) { return shown(c.session().get("x")); },
            "GET /session/x?directory=%2Fw", std::nullopt, R"({"error":"not found"})", "Status: not found",
            404 },
        { "create, no title", [](Client const& c) { return shown(c.session().create({})); },
            "POST /session?directory=%2Fw", "{}", session, session },
        { "create, a title", [&](Client const& c) { return shown(c.session().create(titled)); },
            "POST /session?directory=%2Fw", R"({"title":"draft notes"})", session, session },
        { "list, no query", [](Client const& c) { return shown(c.session().list({})); },
            "GET /session?directory=%2Fw", std::nullopt, "[" + session + "]", "[" + session + "]" },
        { "list, a search", [&](Client const& c) { return shown(c.session().list(search)); },
            "GET "
            "/session?directory=%2Fw&search=draft+notes%26%C3%A9&limit=20&include_archived=true&search_"
            "content=true",
            std::nullopt, "[]", "[]" },
        { "list, a fractional start", [&](Client const& c) { return shown(c.session().list(from)); },
            "GET /session?directory=%2Fw&start=1.5", std::nullopt, "{}", "Decode" },
        { "update, a title", [&](Client const& c) { return shown(c.session().update("ses_1", rename)); },
            "PATCH /session/ses_1?directory=%2Fw", R"({"title":"new"})", session, session },
        { "update, nothing", [](Client const& c) { return shown(c.session().update("ses_1", {})); },
            "PATCH /session/ses_1?directory=%2Fw", "{}", session, session },
        { "update, a time without archive",
            [&](Client const& c) { return shown(c.session().update("s", archive)); },
            "PATCH /session/s?directory=%2Fw", R"({"time":{}})", session, session },
        { "delete", [](Client const& c) { return shown(c.session().delete_("ses_1")); },
            "DELETE /session/ses_1?directory=%2Fw", std::nullopt, "true", "true" },
        { "abort", [](Client const& c) { return shown(c.session().abort("ses 1")); },
            "POST /session/ses%201/abort?directory=%2Fw", std::nullopt, "false", "false" },
        { "abort, empty reply", [](Client const& c) { return shown(c.session().abort("ses_1")); },
            "POST /session/ses_1/abort?directory=%2Fw", std::nullopt, "", "Decode" },
        { "fork, no message", [](Client const& c) { return shown(c.session().fork("ses_1", {})); },
            "POST /session/ses_1/fork?directory=%2Fw", "{}", session, session },
        { "fork, at a message", [&](Client const& c) { return shown(c.session().fork("ses_1", at)); },
            "POST /session/ses_1/fork?directory=%2Fw", R"({"messageID":"msg_1"})", session, session },
        { "revert, a mode", [&](Client const& c) { return shown(c.session().revert("ses_1", revert)); },
            "POST /session/ses_1/revert?directory=%2Fw", R"({"messageID":"msg_1","mode":"conversation"})",
            session, session },
        { "revert, the message only",
            [&](Client const& c) { return shown(c.session().revert("ses_1", revert_plain)); },
            "POST /session/ses_1/revert?directory=%2Fw", R"({"messageID":"msg_1"})", session, session },
        { "unrevert", [](Client const& c) { return shown(c.session().unrevert("ses_1")); },
            "POST /session/ses_1/unrevert?directory=%2Fw", std::nullopt, session, session },
        { "summarize", [&](Client const& c) { return shown(c.session().summarize("ses_1", summarize)); },
            "POST /session/ses_1/summarize?directory=%2Fw", R"({"providerID":"prov","modelID":"mod"})",
            "true", "true" },
        { "summarize, empty reply",
            [&](Client const& c) { return shown(c.session().summarize("s", summarize)); },
            "POST /session/s/summarize?directory=%2Fw", R"({"providerID":"prov","modelID":"mod"})", "",
            "Decode" },
    });
}

TEST(SessionApi, ContentOperationsSendTheirRequests)
{
    types::SessionPromptBody prompt;
    // The model is a nested record here, {"providerID":"p","modelID":"m"}, but the plain text
    // "p/m" in the command below; the two forms are not interchangeable.
    prompt.model = types::ModelRef { "p", "m" };
    prompt.parts.push_back(text_part("hi"));
    // No part is added, yet the body is {"parts":[]}: this list is written even when empty, while
    // the unset model is left out.
    types::SessionPromptBody empty_prompt;
    // The fields are set in another order than they are sent: the body has model, arguments,
    // command, as the record writes them.
    types::SessionCommandBody review;
    review.command = "review";
    review.arguments = "a b";
    review.model = "p/m";
    // Offset first, then limit. The negative offset is neither refused nor clamped before sending:
    // the query has offset=-1&limit=10.
    types::SessionTaskOutputQuery window { -1, 10 };
    // The limit alone is set, so the query has limit=65536 and no offset pair.
    types::SessionTaskOutputQuery tail;
    tail.limit = 65536;
    // Makes the call for a given limit. The inner lambda captures the limit by value, because it
    // runs after this function has returned and the parameter is gone.
    auto messages = [](std::optional<double> limit) {
        return [limit](Client const& c) { return shown(c.session().messages("ses_1", { limit })); };
    };
    // A list element built from the user message and an empty parts list. The info key is
    // required: the row that adds an element with parts alone gets Decode.
    std::string const with_parts = R"({"info":)" + user_message + R"(,"parts":[]})";
    // A command answers with an assistant message in the same frame of info and parts.
    std::string const response = R"({"info":)" + assistant_message + R"(,"parts":[]})";
    // The status is required: the window row's reply has text, offset, end and size but no status,
    // and is refused.
    std::string const output = R"({"text":"done","offset":0,"end":4,"size":4,"status":"completed"})";
    // Additions and deletions are doubles and have to be spelled 1.0 to match what is written
    // back.
    std::string const diff = R"({"file":"a.txt","before":"x","after":"y","additions":1.0,"deletions":1.0})";
    std::string const todo = R"({"content":"c","status":"pending","priority":"high","id":"t1"})";
    // One bad element refuses a whole message list and not just itself. The prompt takes an empty
    // body or null as done but not true, and with a 400 the result carries the engine's own error
    // text. An empty message id still sends messageID=, while an unset one sends no pair. The two
    // task ids fill the path in order, with "tool/1" as the single segment tool%2F1.
    api_test::check({
        { "messages, limit 200", messages(200), "GET /session/ses_1/message?directory=%2Fw&limit=200",
            std::nullopt, "[" + with_parts + "]", "[" + with_parts + "]" },
        { "messages, limit 2.5", messages(2.5), "GET /session/ses_1/message?directory=%2Fw&limit=2.5",
            std::nullopt, "[]", "[]" },
        { "messages, limit 2^53", messages(9007199254740992.0),
            "GET /session/ses_1/message?directory=%2Fw&limit=9007199254740992.0", std::nullopt, "[]", "[]" },
        { "messages, no limit", messages(std::nullopt), "GET /session/ses_1/message?directory=%2Fw",
            std::nullopt, "", "Decode" },
        { "messages, one element refused", messages(std::nullopt),
            "GET /session/ses_1/message?directory=%2Fw", std::nullopt, "[" + with_parts + R"(,{"parts":[]}])",
            "Decode" },
        { "prompt", [&](Client const& c) { return shown(c.session().prompt_async("ses_1", prompt)); },
            "POST /session/ses_1/prompt_async?directory=%2Fw",
            R"({"model":{"providerID":"p","modelID":"m"},"parts":[{"type":"text","text":"hi"}]})", "",
            "nothing" },
        { "prompt, parts always written",
            [&](Client const& c) { return shown(c.session().prompt_async("s", empty_prompt)); },
            "POST /session/s/prompt_async?directory=%2Fw", R"({"parts":[]})", "null\n", "nothing" },
        { "prompt, a body in the reply",
            [&](Client const& c) { return shown(c.session().prompt_async("s", empty_prompt)); },
            "POST /session/s/prompt_async?directory=%2Fw", R"({"parts":[]})", "true", "Decode" },
        { "prompt, refused",
            [&](Client const& c) { return shown(c.session().prompt_async("s", empty_prompt)); },
            "POST /session/s/prompt_async?directory=%2Fw", R"({"parts":[]})", R"({"error":"bad prompt"})",
            "Status: bad prompt", 400 },
        { "command", [&](Client const& c) { return shown(c.session().command("ses_1", review)); },
            "POST /session/ses_1/command?directory=%2Fw",
            R"({"model":"p/m","arguments":"a b","command":"review"})", response, response },
        { "command, empty reply",
            [&](Client const& c) { return shown(c.session().command("ses_1", review)); },
            "POST /session/ses_1/command?directory=%2Fw",
            R"({"model":"p/m","arguments":"a b","command":"review"})", "", "Decode" },
        { "diff, a message id", [](Client const& c) { return shown(c.session().diff("ses_1", { "msg 1" })); },
            "GET /session/ses_1/diff?directory=%2Fw&messageID=msg+1", std::nullopt, "[" + diff + "]",
            "[" + diff + "]" },
        { "diff, an empty message id",
            [](Client const& c) { return shown(c.session().diff("ses_1", { "" })); },
            "GET /session/ses_1/diff?directory=%2Fw&messageID=", std::nullopt, "[]", "[]" },
        { "diff, none", [](Client const& c) { return shown(c.session().diff("ses_1", {})); },
            "GET /session/ses_1/diff?directory=%2Fw", std::nullopt, "", "Decode" },
        { "todo", [](Client const& c) { return shown(c.session().todo("ses_1")); },
            "GET /session/ses_1/todo?directory=%2Fw", std::nullopt, "[" + todo + "]", "[" + todo + "]" },
        { "todo, none", [](Client const& c) { return shown(c.session().todo("ses_1")); },
            "GET /session/ses_1/todo?directory=%2Fw", std::nullopt, "[]", "[]" },
        { "todo, empty reply", [](Client const& c) { return shown(c.session().todo("ses_1")); },
            "GET /session/ses_1/todo?directory=%2Fw", std::nullopt, "", "Decode" },
        { "task output, two ids",
            [&](Client const& c) { return shown(c.session().task_output("ses_1", "tool/1", tail)); },
            "GET /session/ses_1/task/tool%2F1/output?directory=%2Fw&limit=65536", std::nullopt, output,
            output },
        { "task output, offset before limit",
            [&](Client const& c) { return shown(c.session().task_output("ses_1", "t1", window)); },
            "GET /session/ses_1/task/t1/output?directory=%2Fw&offset=-1&limit=10", std::nullopt,
            R"({"text":"","offset":0,"end":0,"size":0})", "Decode" },
        { "task output, no window",
            [](Client const& c) { return shown(c.session().task_output("s", "t", {})); },
            "GET /session/s/task/t/output?directory=%2Fw", std::nullopt, output, output },
    });
}

// Since the client has a directory set, the bare line GET /global/health shows that the pair was
// held back, and not merely that there was none to send.
TEST(GlobalApi, HealthNeverSendsTheDirectory)
{
    // The reply has version first and an extra key; the result has healthy first and no extra,
    // since it is written from the record. A reply without version is refused.
    api_test::check({
        { "health, extra keys dropped", [](Client const& c) { return shown(c.global().health()); },
            "GET /global/health", std::nullopt, R"({"version":"1.2","extra":[1],"healthy":true})",
            R"({"healthy":true,"version":"1.2"})" },
        { "health, a key missing", [](Client const& c) { return shown(c.global().health()); },
            "GET /global/health", std::nullopt, R"({"healthy":true})", "Decode" },
        { "health, empty reply", [](Client const& c) { return shown(c.global().health()); },
            "GET /global/health", std::nullopt, "", "Decode" },
    });
}

// Pending permission requests and the answers to them. An answer carries the request's id in the
// path and the decision in the body, and comes back as a boolean.
TEST(PermissionApi, EachOperationSendsItsRequest)
{
    // The metadata holds 1 and comes back as 1, not 1.0: its values keep the form they arrived in,
    // unlike numbers read into a double.
    std::string const request
        = R"({"id":"per_1","sessionID":"ses_1","permission":"edit","patterns":["a.txt"],"metadata":{"k":1},"always":[]})";
    // The message is unset, so the body is {"reply":"once"} with no message key.
    types::PermissionReplyBody once { types::EventPermissionRepliedPropertiesReply::from_text("once"),
        std::nullopt };
    // With both fields set, the word comes before the message: {"reply":"reject","message":"not
    // now"}.
    types::PermissionReplyBody reject { types::EventPermissionRepliedPropertiesReply::from_text("reject"),
        "not now" };
    // Captures nothing, so the four list rows can share it.
    auto list = [](Client const& c) { return shown(c.permission().list()); };
    // The id "per/1 2" has to stay one segment, per%2F1%202; a bare slash would address another
    // path. The fourth list row puts a request without sessionID behind a good one, and the result
    // is Decode for the whole list. In the replies, white space after true is accepted, and false
    // is an ordinary result, not an error.
    api_test::check({
        { "list", list, "GET /permission?directory=%2Fw", std::nullopt, "[" + request + "]",
            "[" + request + "]" },
        { "list, none", list, "GET /permission?directory=%2Fw", std::nullopt, "[]", "[]" },
        { "list, empty reply", list, "GET /permission?directory=%2Fw", std::nullopt, "", "Decode" },
        { "list, one request without its session", list, "GET /permission?directory=%2Fw", std::nullopt,
            "[" + request + R"(,{"id":"per_2","permission":"edit","patterns":[],"metadata":{},"always":[]}])",
            "Decode" },
        { "reply once", [&](Client const& c) { return shown(c.permission().reply("per/1 2", once)); },
            "POST /permission/per%2F1%202/reply?directory=%2Fw", R"({"reply":"once"})", "true \n", "true" },
        { "reply reject with a message",
            [&](Client const& c) { return shown(c.permission().reply("per_1", reject)); },
            "POST /permission/per_1/reply?directory=%2Fw", R"({"reply":"reject","message":"not now"})",
            "false", "false" },
        { "reply, empty reply",
            [&](Client const& c) { return shown(c.permission().reply("\xC3\xA9", once)); },
            "POST /permission/%C3%A9/reply?directory=%2Fw", R"({"reply":"once"})", "", "Decode" },
        { "reply, not there", [&](Client const& c) { return shown(c.permission().reply("per_9", once)); },
            "POST /permission/per_9/reply?directory=%2Fw", R"({"reply":"once"})",
            R"({"error":"no such request"})", "Status: no such request", 404 },
    });
}

// Questions are listed, answered with lists of labels in a body, or rejected with no body; both
// kinds of answer name the question request by its id in the path.
TEST(QuestionApi, EachOperationSendsItsRequest)
{
    // Options are records in a list inside questions, which are records in a list themselves, so
    // this covers nested records both when read and when written back.
    std::string const request
        = R"({"id":"que_1","sessionID":"ses_1","questions":[{"question":"Go?","header":"h","options":[{"label":"Yes","description":"d"}]}]})";
    // The outer braces are the record, the next pair its answers, and the inner ones a list of
    // labels per question. An unanswered question keeps its place as an empty list: [["Yes"],[]].
    types::QuestionReplyBody two { { { "Yes" }, {} } };
    // Empty lists are sent at both ends too, [[],["A","B"],[]]; dropping one would shift the
    // others to the wrong question.
    types::QuestionReplyBody three { { {}, { "A", "B" }, {} } };
    auto list = [](Client const& c) { return shown(c.question().list()); };
    // TRUE is not a JSON word, so that row fails on its reply after a correct request. An empty id
    // is not stopped on this side: it gives /question//reject, and the reply decides the result.
    api_test::check({
        { "list", list, "GET /question?directory=%2Fw", std::nullopt, "[" + request + "]",
            "[" + request + "]" },
        { "list, an object", list, "GET /question?directory=%2Fw", std::nullopt, "{}", "Decode" },
        { "reply, two questions", [&](Client const& c) { return shown(c.question().reply("que_1", two)); },
            "POST /question/que_1/reply?directory=%2Fw", R"({"answers":[["Yes"],[]]})", "true", "true" },
        { "reply, three questions",
            [&](Client const& c) { return shown(c.question().reply("que_1", three)); },
            "POST /question/que_1/reply?directory=%2Fw", R"({"answers":[[],["A","B"],[]]})", "TRUE",
            "Decode" },
        { "reject", [](Client const& c) { return shown(c.question().reject("que/1")); },
            "POST /question/que%2F1/reject?directory=%2Fw", std::nullopt, "true", "true" },
        { "reject, empty id", [](Client const& c) { return shown(c.question().reject("")); },
            "POST /question//reject?directory=%2Fw", std::nullopt, "false", "false" },
    });
}

// Enrolling a device, listing devices and revoking one. Several rows send a correct request and
// get a reply with one flaw, which must end in Decode.
TEST(RemoteBridgeApi, EachOperationSendsItsRequest)
{
    // The device alone is set, so this body has no sessionID key.
    types::RemoteBridgeEnrollBody desktop;
    desktop.device = types::RemoteBridgeEnrollBodyDevice { "desk-1", "My desk" };
    // Copied before the session id is set, so that desktop goes on sending the device alone.
    types::RemoteBridgeEnrollBody for_session = desktop;
    for_session.session_id = "ses_1";
    // The result of this reply is spelled differently: expiresAt is read as a double, and 1.7E12
    // is written back as 1700000000000.0.
    std::string const offer
        = R"({"token":"tk","deviceID":"desk-1","protocol":1,"path":"/r","expiresAt":1.7E12})";
    std::string const device = R"({"id":"d1","createdAt":1.0})";
    // The second row's reply has protocol 1.5 where the good offer has the whole number 1, and the
    // third has no expiresAt; both are refused. Enrolling with nothing set still sends {}. The
    // device id sits in the middle of its path, so a/b becomes a%2Fb and an empty id leaves
    // devices//revoke. A revoked of false is a normal result, a missing one is Decode.
    api_test::check({
        { "enroll", [&](Client const& c) { return shown(c.remote_bridge().enroll(desktop)); },
            "POST /remote-bridge/enroll?directory=%2Fw", R"({"device":{"id":"desk-1","name":"My desk"}})",
            offer,
            R"({"token":"tk","deviceID":"desk-1","protocol":1,"path":"/r","expiresAt":1700000000000.0})" },
        { "enroll, a session", [&](Client const& c) { return shown(c.remote_bridge().enroll(for_session)); },
            "POST /remote-bridge/enroll?directory=%2Fw",
            R"({"device":{"id":"desk-1","name":"My desk"},"sessionID":"ses_1"})",
            R"({"token":"tk","deviceID":"d","protocol":1.5,"path":"/r","expiresAt":1})", "Decode" },
        { "enroll, nothing", [](Client const& c) { return shown(c.remote_bridge().enroll({})); },
            "POST /remote-bridge/enroll?directory=%2Fw", "{}",
            R"({"token":"tk","deviceID":"d","protocol":1,"path":"/r"})", "Decode" },
        { "devices", [](Client const& c) { return shown(c.remote_bridge().devices()); },
            "GET /remote-bridge/devices?directory=%2Fw", std::nullopt, "[" + device + "]",
            "[" + device + "]" },
        { "devices, none", [](Client const& c) { return shown(c.remote_bridge().devices()); },
            "GET /remote-bridge/devices?directory=%2Fw", std::nullopt, "[]", "[]" },
        { "revoke", [](Client const& c) { return shown(c.remote_bridge().revoke("a/b")); },
            "POST /remote-bridge/devices/a%2Fb/revoke?directory=%2Fw", std::nullopt, R"({"revoked":false})",
            R"({"revoked":false})" },
        { "revoke, no flag", [](Client const& c) { return shown(c.remote_bridge().revoke("desktop-1a2b")); },
            "POST /remote-bridge/devices/desktop-1a2b/revoke?directory=%2Fw", std::nullopt, "{}", "Decode" },
        { "revoke, empty reply", [](Client const& c) { return shown(c.remote_bridge().revoke("")); },
            "POST /remote-bridge/devices//revoke?directory=%2Fw", std::nullopt, "", "Decode" },
    });
}

// Creating a worktree with three bodies: nothing set, a name alone, and a start command alone.
TEST(WorktreeApi, EachOperationSendsItsRequest)
{
    types::WorktreeCreateInput named;
    named.name = "wt";
    // The field is startCommand on the wire, and with the name unset it is the body's single key.
    types::WorktreeCreateInput started;
    started.start_command = "make";
    // The branch is required in the reply: the last row leaves it out and gets Decode.
    std::string const worktree = R"({"name":"wt","branch":"b","directory":"/w/wt"})";
    api_test::check({
        { "create, nothing", [](Client const& c) { return shown(c.worktree().create({})); },
            "POST /experimental/worktree?directory=%2Fw", "{}", worktree, worktree },
        { "create, a name", [&](Client const& c) { return shown(c.worktree().create(named)); },
            "POST /experimental/worktree?directory=%2Fw", R"({"name":"wt"})", worktree, worktree },
        { "create, a start command, no branch in the reply",
            [&](Client const& c) { return shown(c.worktree().create(started)); },
            "POST /experimental/worktree?directory=%2Fw", R"({"startCommand":"make"})",
            R"({"name":"wt","directory":"/w/wt"})", "Decode" },
    });
}

// The provider list is an object around the providers, a map of defaults and the connected ids,
// and not a bare array.
TEST(ProviderApi, EachOperationSendsItsRequest)
{
    // Empty options and models come back as {} and are not dropped.
    std::string const provider
        = R"({"id":"p","name":"P","source":"env","env":["P_KEY"],"options":{},"models":{}})";
    auto list = [](Client const& c) { return shown(c.provider().list()); };
    // The defaults keep the order of the reply, q before p, so the map must not sort its keys. A
    // reply without connected is refused even though its other two parts are merely empty.
    api_test::check({
        { "list", list, "GET /provider?directory=%2Fw", std::nullopt,
            R"({"all":[)" + provider + R"(],"default":{"q":"m2","p":"m1"},"connected":["p"]})",
            R"({"all":[)" + provider + R"(],"default":{"q":"m2","p":"m1"},"connected":["p"]})" },
        { "list, no connected", list, "GET /provider?directory=%2Fw", std::nullopt,
            R"({"all":[],"default":{}})", "Decode" },
        { "list, empty reply", list, "GET /provider?directory=%2Fw", std::nullopt, "", "Decode" },
    });
}

// Reads the providers with their defaults, and the configuration itself; neither call takes any
// input, so the requests differ in the path alone.
TEST(ConfigApi, EachOperationSendsItsRequest)
{
    auto providers = [](Client const& c) { return shown(c.config().providers()); };
    // The defaults keep b before a, as received, and the key is required even beside an empty
    // provider list. The configuration comes back with the one key it had and nothing filled in,
    // but it has to be an object: a JSON string gives Decode.
    api_test::check({
        { "providers", providers, "GET /config/providers?directory=%2Fw", std::nullopt,
            R"({"providers":[],"default":{"b":"m","a":"n"}})",
            R"({"providers":[],"default":{"b":"m","a":"n"}})" },
        { "providers, no default", providers, "GET /config/providers?directory=%2Fw", std::nullopt,
            R"({"providers":[]})", "Decode" },
        { "get", [](Client const& c) { return shown(c.config().get()); }, "GET /config?directory=%2Fw",
            std::nullopt, R"({"model":"p/m"})", R"({"model":"p/m"})" },
        { "get, not an object", [](Client const& c) { return shown(c.config().get()); },
            "GET /config?directory=%2Fw", std::nullopt, R"("x")", "Decode" },
    });
}

// Sets and removes the credentials of a provider. The provider id goes into the path, the
// credentials into a PUT body, and the answer is a bare boolean.
TEST(AuthApi, EachOperationSendsItsRequest)
{
    // The alternative chosen decides the type key, which no field here sets: AuthApi is sent with
    // "type":"api" and AuthOauth with "type":"oauth".
    types::Auth key = types::AuthApi { "sk-1" };
    // Filled by position: refresh, access, expires, one field left unset, then the enterprise URL.
    // The 5 is held as a double and sent as 5.0, and the unset field adds no key.
    types::Auth oauth = types::AuthOauth { "r", "a", 5, std::nullopt, "https://e" };
    // White space on both sides of true is accepted. The slash and the space in the removed id are
    // encoded, which keeps it one segment, and an empty id ends the path in a bare slash, /auth/,
    // before the query.
    api_test::check({
        { "set, a key", [&](Client const& c) { return shown(c.auth().set("my prov", key)); },
            "PUT /auth/my%20prov?directory=%2Fw", R"({"type":"api","key":"sk-1"})", "true", "true" },
        { "set, oauth", [&](Client const& c) { return shown(c.auth().set("p", oauth)); },
            "PUT /auth/p?directory=%2Fw",
            R"({"type":"oauth","refresh":"r","access":"a","expires":5.0,"enterpriseUrl":"https://e"})",
            "false\n", "false" },
        { "set, empty reply", [&](Client const& c) { return shown(c.auth().set("p", key)); },
            "PUT /auth/p?directory=%2Fw", R"({"type":"api","key":"sk-1"})", "", "Decode" },
        { "remove", [](Client const& c) { return shown(c.auth().remove("my prov/\xC3\xA9")); },
            "DELETE /auth/my%20prov%2F%C3%A9?directory=%2Fw", std::nullopt, " true \n", "true" },
        { "remove, empty id", [](Client const& c) { return shown(c.auth().remove("")); },
            "DELETE /auth/?directory=%2Fw", std::nullopt, "", "Decode" },
    });
}

// The agents, read as a bare list of records; one incomplete agent or an empty body makes the
// result Decode.
TEST(AppApi, EachOperationSendsItsRequest)
{
    // The permission rules are a list of records inside the agent. The key is required, as the
    // second row shows with an agent that lacks it.
    std::string const agent
        = R"({"name":"build","mode":"primary","permission":[{"permission":"edit","pattern":"*","action":"allow"}],"options":{}})";
    auto agents = [](Client const& c) { return shown(c.app().agents()); };
    api_test::check({
        { "agents", agents, "GET /agent?directory=%2Fw", std::nullopt, "[" + agent + "]", "[" + agent + "]" },
        { "agents, one without permission", agents, "GET /agent?directory=%2Fw", std::nullopt,
            R"([{"name":"plan","mode":"primary","options":{}}])", "Decode" },
        { "agents, empty reply", agents, "GET /agent?directory=%2Fw", std::nullopt, "", "Decode" },
    });
}

// The commands the engine lists. An empty array is a valid answer, an empty body is not.
TEST(CommandApi, EachOperationSendsItsRequest)
{
    // The hint $1 is plain text to the client and comes back unchanged.
    std::string const command = R"({"name":"review","description":"d","hints":["$1"]})";
    auto list = [](Client const& c) { return shown(c.command().list()); };
    api_test::check({
        { "list", list, "GET /command?directory=%2Fw", std::nullopt, "[" + command + "]",
            "[" + command + "]" },
        { "list, none", list, "GET /command?directory=%2Fw", std::nullopt, "[]", "[]" },
        { "list, empty reply", list, "GET /command?directory=%2Fw", std::nullopt, "", "Decode" },
    });
}

// The whole input of the file search is one query record, and the rows vary which of its four
// fields are set.
TEST(FindApi, EachOperationSendsItsRequest)
{
    // Takes the query by value and copies it into the returned call, so a row may pass a temporary
    // such as { "main", {}, {}, {} } that is gone by the time the call runs.
    auto files = [](types::FindFilesQuery search) {
        return [search](Client const& c) { return shown(c.find().files(search)); };
    };
    // The fields are the text, dirs, type and limit by position, and the pairs come in the same
    // order. With type unset this gives query=src%2Fa+b%26c&dirs=false&limit=50; the slash is
    // encoded in the query as well.
    types::FindFilesQuery mention { "src/a b&c", types::FindFilesQueryDirs::from_text("false"), std::nullopt,
        50 };
    // Here dirs is unset and type is set, so type=directory follows the text directly. The limit
    // -1 is sent as it stands.
    types::FindFilesQuery folders { "x", std::nullopt, types::FileNodeType::from_text("directory"), -1 };
    // from_text keeps a word such as maybe and the query sends it, dirs=maybe. A limit of 0 counts
    // as set and gives limit=0 instead of no pair.
    types::FindFilesQuery zero { "x", types::FindFilesQueryDirs::from_text("maybe"), std::nullopt, 0 };
    // An empty search text still sends query=. The paths stay in the order of the reply, unsorted,
    // and one number among the strings refuses the whole list.
    api_test::check({
        { "only the text", files({ "main", {}, {}, {} }), "GET /find/file?directory=%2Fw&query=main",
            std::nullopt, R"(["src/main.cpp","main.hpp"])", R"(["src/main.cpp","main.hpp"])" },
        { "empty text", files({ "", {}, {}, {} }), "GET /find/file?directory=%2Fw&query=", std::nullopt, "[]",
            "[]" },
        { "the file mention's search", files(mention),
            "GET /find/file?directory=%2Fw&query=src%2Fa+b%26c&dirs=false&limit=50", std::nullopt, "[]",
            "[]" },
        { "a type and a negative limit", files(folders),
            "GET /find/file?directory=%2Fw&query=x&type=directory&limit=-1", std::nullopt, R"(["a",1])",
            "Decode" },
        { "another dirs word, limit 0", files(zero),
            "GET /find/file?directory=%2Fw&query=x&dirs=maybe&limit=0", std::nullopt, "", "Decode" },
    });
}

// Status is a map from server name to status; connect and disconnect put the name into the path
// and answer with a boolean.
TEST(McpApi, EachOperationSendsItsRequest)
{
    auto status = [](Client const& c) { return shown(c.mcp().status()); };
    // Keys stay in the order of the reply, b before a. A repeated key takes the later value but
    // keeps the first place, so a ends as "later", still ahead of b. Single statuses are read
    // loosely: even the number 3 is kept as received, while an array in place of the map is
    // refused. The number 1 does not pass for true in connect.
    api_test::check({
        { "status, reply order", status, "GET /mcp?directory=%2Fw", std::nullopt,
            R"({"b":{"status":"connected"},"a":{"status":"failed","error":"x"}})",
            R"({"b":{"status":"connected"},"a":{"status":"failed","error":"x"}})" },
        { "status, a repeat keeps its first place", status, "GET /mcp?directory=%2Fw", std::nullopt,
            R"({"a":{"status":"disabled"},"b":3,"a":{"status":"later"}})",
            R"({"a":{"status":"later"},"b":3})" },
        { "status, none", status, "GET /mcp?directory=%2Fw", std::nullopt, "{}", "{}" },
        { "status, an array", status, "GET /mcp?directory=%2Fw", std::nullopt, "[]", "Decode" },
        { "connect", [](Client const& c) { return shown(c.mcp().connect("my server/x")); },
            "POST /mcp/my%20server%2Fx/connect?directory=%2Fw", std::nullopt, "true", "true" },
        { "disconnect", [](Client const& c) { return shown(c.mcp().disconnect("\xC3\xA9")); },
            "POST /mcp/%C3%A9/disconnect?directory=%2Fw", std::nullopt, "false", "false" },
        { "connect, empty name", [](Client const& c) { return shown(c.mcp().connect("")); },
            "POST /mcp//connect?directory=%2Fw", std::nullopt, "", "Decode" },
        { "connect, a number", [](Client const& c) { return shown(c.mcp().connect("a")); },
            "POST /mcp/a/connect?directory=%2Fw", std::nullopt, "1", "Decode" },
    });
}

// The installed plugins and two changes to them. The changes name the plugin in the body and not
// in the path, so nothing needs encoding there.
TEST(PluginApi, EachOperationSendsItsRequest)
{
    // The count under components is a double and is therefore spelled 2.0.
    std::string const plugin = R"({"name":"p","root":"/r","enabled":true,"components":{"skills":2.0}})";
    // The replies to both changes need ok: an extra key beside it is dropped from the result, and
    // {} gives Decode.
    api_test::check({
        { "installed", [](Client const& c) { return shown(c.plugin().installed()); },
            "GET /plugin/installed?directory=%2Fw", std::nullopt, "[" + plugin + "]", "[" + plugin + "]" },
        { "installed, none", [](Client const& c) { return shown(c.plugin().installed()); },
            "GET /plugin/installed?directory=%2Fw", std::nullopt, "[]", "[]" },
        { "enable, off",
            [](Client const& c) {
                // Filled by position, name and then enabled. The false is written out as
                // "enabled":false and is not left out as if it were unset.
                return shown(c.plugin().set_enabled({ "p", false }));
            },
            "POST /plugin/enable?directory=%2Fw", R"({"name":"p","enabled":false})",
            R"({"ok":true,"extra":1})", R"({"ok":true})" },
        { "remove", [](Client const& c) { return shown(c.plugin().remove(types::PluginRemoveBody { "p" })); },
            "POST /plugin/remove?directory=%2Fw", R"({"name":"p"})", R"({"ok":true,"extra":1})",
            R"({"ok":true})" },
        { "remove, no ok",
            [](Client const& c) { return shown(c.plugin().remove(types::PluginRemoveBody { "p" })); },
            "POST /plugin/remove?directory=%2Fw", R"({"name":"p"})", "{}", "Decode" },
        { "enable, no ok",
            [](Client const& c) {
                // The flag is now true and the request is correct; the row fails on its reply, {},
                // which has no ok.
                return shown(c.plugin().set_enabled({ "p", true }));
            },
            "POST /plugin/enable?directory=%2Fw", R"({"name":"p","enabled":true})", "{}", "Decode" },
    });
}

// The overview is the loosest reader of the three: it keeps a reply it does not know, where the
// search refuses an object in place of its list.
TEST(MemoryApi, EachOperationSendsItsRequest)
{
    // The text and then the limit, by position; the & in the text must arrive as %26, giving
    // query=a+b%26c&limit=30.
    types::MemorySearchQuery search { "a b&c", 30 };
    // The negative limit is sent as it stands, limit=-1.
    types::MemorySearchQuery negative { "\xC3\xA9", -1 };
    // The second field is unset, so dryRun is left out and the body is {"query":"x"}.
    types::MemoryForgetBody forget { "x", std::nullopt };
    // The same query with the second field set, which adds "dryRun":true to the body.
    types::MemoryForgetBody dry { "x", true };
    // Both forget rows get this one reply, so they differ in the request alone; its dryRun says
    // nothing about what the row sent.
    std::string const result = R"({"query":"x","dryRun":true,"memories":["m1"]})";
    // An unknown overview status comes back raw, and an empty body becomes null where the other
    // groups' operations with a result give Decode. A search with nothing set still sends query=
    // but no limit. The records are read while the request is built, before search or forget
    // returns, so the temporary {} need not outlive the pending call.
    api_test::check({
        { "overview", [](Client const& c) { return shown(c.memory().overview()); },
            "GET /memory?directory=%2Fw", std::nullopt, R"({"status":"off","message":"m"})",
            R"({"status":"off","message":"m"})" },
        { "overview, another status held raw", [](Client const& c) { return shown(c.memory().overview()); },
            "GET /memory?directory=%2Fw", std::nullopt, R"({"status":"later"})", R"({"status":"later"})" },
        { "overview, empty reply held as null", [](Client const& c) { return shown(c.memory().overview()); },
            "GET /memory?directory=%2Fw", std::nullopt, "", "null" },
        { "search", [&](Client const& c) { return shown(c.memory().search(search)); },
            "GET /memory/search?directory=%2Fw&query=a+b%26c&limit=30", std::nullopt,
            R"([{"text":"t","occurredAt":"2026-01-01"}])", R"([{"text":"t","occurredAt":"2026-01-01"}])" },
        { "search, empty query, no limit", [](Client const& c) { return shown(c.memory().search({})); },
            "GET /memory/search?directory=%2Fw&query=", std::nullopt, "[]", "[]" },
        { "search, a negative limit", [&](Client const& c) { return shown(c.memory().search(negative)); },
            "GET /memory/search?directory=%2Fw&query=%C3%A9&limit=-1", std::nullopt, "{}", "Decode" },
        { "forget", [&](Client const& c) { return shown(c.memory().forget(forget)); },
            "POST /memory/forget?directory=%2Fw", R"({"query":"x"})", result, result },
        { "forget, dry run", [&](Client const& c) { return shown(c.memory().forget(dry)); },
            "POST /memory/forget?directory=%2Fw", R"({"query":"x","dryRun":true})", result, result },
    });
}

// The pair normally opens the query, so leaving it out must also move the question mark to
// whatever follows, or drop it when nothing does.
TEST(Operations, AClientWithoutADirectorySendsNoPair)
{
    // A route gives the method and target to match, the status and the body. Neither target has a
    // directory pair.
    api_test::Double engine({ api_test::Double::route("GET /session", 200, "[]"),
        api_test::Double::route("GET /memory/search?query=q", 200, "[]") });
    // An empty directory counts as none: a pair with an empty value, directory=, must not be sent.
    Client client = engine.client().with_directory("");
    EXPECT_EQ(api_test::outcome(test_support::run(shown(client.session().list({})))), "[]");
    // This request has a pair of its own, so the question mark has to stand before query=q with no
    // & left over.
    EXPECT_EQ(
        api_test::outcome(test_support::run(shown(client.memory().search({ "q", std::nullopt })))), "[]");
    auto got = engine.received();
    // The size is asserted before the lines are read, because indexing past the end of got would
    // be undefined if a request had not arrived.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].line, "GET /session");
    EXPECT_EQ(got[1].line, "GET /memory/search?query=q");
}

// event_with gives a stream and not a single reply, so the table does not fit it. The test checks
// first that making the stream sends nothing, then that one poll sends one request.
TEST(GlobalApi, TheEventStreamSendsNothingUntilPolledAndNeverTheDirectory)
{
    api_test::Double engine({});
    Client client = engine.client().with_directory("/w");
    events::StreamOptions options;
    // No retries are asked for, in keeping with the exact count of one request below.
    options.max_retries = 0;
    auto stream = client.global().event_with(std::move(options));
    // This has to stand before the call to next; afterwards it could not tell whether making the
    // stream or polling it had sent the request.
    EXPECT_TRUE(engine.received().empty());
    auto item = test_support::run(stream.next());
    // There are two layers: the outer value says that the stream gave an item at all, the inner
    // one that the item is an event and not an error. The error's text is read just when the
    // second check fails.
    ASSERT_TRUE(item.has_value());
    ASSERT_TRUE(item->has_value()) << item->error().display();
    auto got = engine.received();
    ASSERT_EQ(got.size(), 1u);
    // The client was given /w, and the whole line is compared, so a directory pair after the path
    // would fail here.
    EXPECT_EQ(got[0].line, "GET /global/event");
}
