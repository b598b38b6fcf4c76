// Permission, question, todo and diff operations against the engine double.

#include <api/operations_test_support.hpp>

#include <gtest/gtest.h>

using qvx_api::PermissionReply;
using qvx_api::testing::OperationCase;
using qvx_api::testing::shown;

namespace {

// Only the first permission list and the first question list are marked once; the later entries
// for those paths then answer with a map where a list belongs, and with an empty list. The other
// entries can serve repeated calls, as the r1 reply does. A reply body of false is still a
// successful response, unlike the 404 for "gone". There is deliberately no route for the question
// "gone" or for the id "a/b", so those cases show the double's own "no route" error.
constexpr std::string_view request_routes = R"({"routes": [
  {"path": "/permission", "once": true, "body": [{"id": "r1", "sessionID": "s1", "permission": "bash", "patterns": ["git *"],
     "metadata": {"command": "git push"}, "always": ["git *"], "tool": {"messageID": "m", "callID": "c"}}]},
  {"path": "/permission", "raw": "{\"id\": \"r1\"}"},
  {"path": "/question", "once": true, "body": [{"id": "q1", "sessionID": "s1", "questions": [{"question": "Which?", "header": "Pick",
     "options": [{"label": "A", "description": "first"}]}]}]},
  {"path": "/question", "body": []},
  {"path": "/session/s1/todo", "body": [{"id": "t1", "content": "write tests", "status": "pending", "priority": "high"}]},
  {"path": "/session/lax/todo", "body": [{"id": "t1", "content": "no priority", "status": "pending"}]},
  {"path": "/session/s1/diff", "body": [{"file": "a.cpp", "before": "x", "after": "y", "additions": 3.0, "deletions": 1}]},
  {"path": "/session/none/diff", "body": []},
  {"method": "POST", "path": "/permission/r1/reply", "body": true},
  {"method": "POST", "path": "/permission/stale/reply", "body": false},
  {"method": "POST", "path": "/permission/gone/reply", "status": 404, "body": {"data": {"message": "no such request"}}},
  {"method": "POST", "path": "/question/q1/reply", "body": true},
  {"method": "POST", "path": "/question/stale/reply", "body": false}
]})";

}

// Covers both directions: lists read from the engine, and answers sent to it, whose success shows
// as "ok" because they return no value. The request text is checked as well as the result, so a
// field wrongly sent or left out fails the case even when the reply is good.
TEST(RequestOperations, SendAndRead)
{
    qvx_api::testing::Double engine(request_routes);
    // Guards the dereference on the next line.
    ASSERT_TRUE(engine.client);
    // This client has no folder set, so the expected queries are an empty {}. It is a reference
    // into the engine double, which must stay alive while the cases run.
    auto const& client = *engine.client;
    std::vector<OperationCase> const cases = {
        { "permissions", [](auto const& c) { return shown(c.list_permissions()); }, "GET /permission {} ",
            R"([{"id":"r1","sessionID":"s1","permission":"bash","patterns":["git *"],"metadata":{"command":"git push"},)"
            R"("always":["git *"],"tool":{"messageID":"m","callID":"c"}}])" },
        { "a permission list that is no list", [](auto const& c) { return shown(c.list_permissions()); },
            "GET /permission {} ",
            "error: cannot read the server's reply (invalid type: map, expected a sequence at line 1 column "
            "0; invalid type: "
            "map, expected a sequence at line 1 column 0)" },
        { "questions", [](auto const& c) { return shown(c.list_questions()); }, "GET /question {} ",
            R"([{"id":"q1","sessionID":"s1","questions":[{"question":"Which?","header":"Pick",)"
            R"("options":[{"label":"A","description":"first"}],"multiple":false}]}])" },
        { "no questions", [](auto const& c) { return shown(c.list_questions()); }, "GET /question {} ",
            "[]" },
        { "todos", [](auto const& c) { return shown(c.session_todos("s1")); }, "GET /session/s1/todo {} ",
            R"([{"id":"t1","content":"write tests","status":"pending","priority":"high"}])" },
        // The SDK's todo needs a priority; the application's reads the raw reply.
        { "todos the SDK refuses", [](auto const& c) { return shown(c.session_todos("lax")); },
            "GET /session/lax/todo {} ",
            R"([{"id":"t1","content":"no priority","status":"pending","priority":""}])" },
        { "diff, whole counts", [](auto const& c) { return shown(c.session_diff("s1")); },
            "GET /session/s1/diff {} ",
            R"([{"file":"a.cpp","before":"x","after":"y","additions":3,"deletions":1}])" },
        { "no diff", [](auto const& c) { return shown(c.session_diff("none")); },
            "GET /session/none/diff {} ", "[]" },
        { "allow always",
            [](auto const& c) {
                // With no message the body holds the reply alone; the key is left out rather than
                // sent as null or "".
                return shown(c.reply_permission("r1", PermissionReply::always, std::nullopt));
            },
            R"(POST /permission/r1/reply {} {"reply":"always"})", "ok" },
        { "a blank message is left out",
            [](auto const& c) { return shown(c.reply_permission("r1", PermissionReply::once, "   ")); },
            R"(POST /permission/r1/reply {} {"reply":"once"})", "ok" },
        { "a message is sent untrimmed",
            [](auto const& c) {
                // The blank check only decides whether a message is sent. " not now " has text in
                // it, so it goes out with both outer spaces, while the three spaces of the case
                // before drop the key.
                return shown(c.reply_permission("r1", PermissionReply::reject, " not now "));
            },
            R"(POST /permission/r1/reply {} {"reply":"reject","message":" not now "})", "ok" },
        { "an answer the engine did not take",
            [](auto const& c) {
                // The request itself succeeds here, but the body is false. The client turns that
                // into an error so that a caller does not take the answer as delivered.
                return shown(c.reply_permission("stale", PermissionReply::once, std::nullopt));
            },
            R"(POST /permission/stale/reply {} {"reply":"once"})",
            "error: the engine did not take the answer" },
        { "an answer to a request that is gone",
            [](auto const& c) {
                // Here the engine refuses with a 404, so the error is the message from its reply
                // and not the client's own text for an answer that was not taken.
                return shown(c.reply_permission("gone", PermissionReply::once, std::nullopt));
            },
            R"(POST /permission/gone/reply {} {"reply":"once"})", "error: no such request" },
        { "each id one path segment",
            [](auto const& c) {
                // The slash in the id must be escaped as %2F. Sent as it is, "a/b" would split
                // into two segments and address a different path. The double's error repeats the
                // path it received, which confirms the escaping a second time.
                return shown(c.reply_permission("a/b", PermissionReply::once, std::nullopt));
            },
            R"(POST /permission/a%2Fb/reply {} {"reply":"once"})",
            "error: no route /permission/a%2Fb/reply" },
        { "no label chosen", [](auto const& c) { return shown(c.reply_question("q1", { {} })); },
            R"(POST /question/q1/reply {} {"answers":[[]]})", "ok" },
        { "labels in order",
            [](auto const& c) {
                // The order of the outer list and of the labels inside it is kept: B stays before
                // A. The neighbouring cases separate one empty selection, sent as [[]], from no
                // selections at all, sent as [].
                return shown(c.reply_question("q1", { { "B", "A" }, { "C" } }));
            },
            R"(POST /question/q1/reply {} {"answers":[["B","A"],["C"]]})", "ok" },
        { "a question answer the engine did not take",
            [](auto const& c) { return shown(c.reply_question("stale", {})); },
            R"(POST /question/stale/reply {} {"answers":[]})", "error: the engine did not take the answer" },
        { "an answer to a question that is gone",
            [](auto const& c) { return shown(c.reply_question("gone", { { "A" } })); },
            R"(POST /question/gone/reply {} {"answers":[["A"]]})", "error: no route /question/gone/reply" },
    };
    // Order matters for the permission and question lists: their good replies are served once, so
    // the cases expecting them must come first.
    qvx_api::testing::run_operations(engine, client, cases);
}
