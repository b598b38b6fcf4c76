// Session and prompt operations against the engine double: what each sends and how
// its reply reads.

#include <api/operations_test_support.hpp>

#include <gtest/gtest.h>

using qvx_api::testing::OperationCase;
using qvx_api::testing::shown;

namespace {

// What the engine double sends for a session. It has keys the application's record lacks,
// projectID and version, and whole-number times, so a correct read cannot come out as the same
// text.
constexpr std::string_view session
    = R"({"id":"s1","projectID":"p","directory":"/w","title":"T","version":"1",)"
      R"("time":{"created":1,"updated":2},"permissionMode":"acceptEdits"})";
// The same session after reading and writing it again: the extra keys are gone, the rest stand in
// the record's key order, and the times are written as doubles, so 1 becomes 1.0. Keep the two
// constants in step when either changes.
constexpr std::string_view read_session
    = R"({"id":"s1","title":"T","directory":"/w",)"
      R"("time":{"created":1.0,"updated":2.0},"permissionMode":"acceptEdits"})";

// Builds the double's routes, with the session object pasted in wherever an operation answers with
// a session. The search route wraps it in an array, because search_sessions reads a list.
std::string session_routes()
{
    std::string s(session);
    // Several replies are odd on purpose. The "lax" session has no project or directory and a mode
    // spelled "Plan", which reads as no mode. Summarize answers false, prompt_async answers 204
    // with no body, and one background route answers text that is not JSON. The escaped path
    // a%2Fb/task/t%20c matches only if each id was encoded as one segment.
    return R"({"routes": [
      {"method": "POST", "path": "/session", "body": )"
        + s + R"(},
      {"method": "GET", "path": "/session", "body": [)"
        + s + R"(]},
      {"method": "POST", "path": "/session/s1/fork", "body": )"
        + s + R"(},
      {"method": "PATCH", "path": "/session/s1", "body": )"
        + s + R"(},
      {"method": "POST", "path": "/session/s1/revert", "body": )"
        + s + R"(},
      {"method": "POST", "path": "/session/lax/revert", "body": {"id": "s2", "title": "no project", "permissionMode": "Plan"}},
      {"method": "POST", "path": "/session/s1/summarize", "body": false},
      {"method": "POST", "path": "/session/s1/command", "raw": "{\"unexpected\": true}"},
      {"method": "POST", "path": "/session/s1/prompt_async", "status": 204, "raw": ""},
      {"method": "POST", "path": "/session/busy/prompt_async", "status": 409, "body": {"error": "a turn is running"}},
      {"method": "POST", "path": "/session/s1/task/t1/background", "raw": "not json"},
      {"method": "POST", "path": "/session/a%2Fb/task/t%20c/background", "raw": ""},
      {"method": "GET", "path": "/session/s1/task/t1/output", "body": {"text": "hello", "offset": 0, "end": 5,
         "size": 5, "status": "running"}},
      {"method": "GET", "path": "/session/s1/task/t2/output", "raw": "{\"text\": null}"}
    ]})";
}

}

// Each row names a case, makes one call, and gives the request the double should have seen and the
// result as text. The request reads as method, path, query object and body. A request without a
// body still ends in the space before it, and "none" means nothing was sent.
TEST(SessionOperations, SendAndRead)
{
    qvx_api::testing::Double engine(session_routes());
    ASSERT_TRUE(engine.client);
    // This client, not engine.client itself, makes the calls, which is why every request below
    // carries "directory":"/w" in its query.
    auto client = engine.client->with_directory("/w");
    // The fields are given in the order mime, filename, url. The rows that use these attachments
    // capture them by reference, so they must stay alive until run_operations returns.
    qvx_api::FileAttachment const shot { "image/png", "shot.png", "data:image/png;base64,AA==" };
    qvx_api::FileAttachment const notes { "text/plain", "notes.txt", "file:///w/notes.txt" };
    // The exact JSON that shot turns into, shared by the two prompt rows that send it. A change to
    // shot must be made here as well.
    std::string const file_part
        = R"({"type":"file","mime":"image/png","filename":"shot.png","url":"data:image/png;base64,AA=="})";
    // A session the double has no route for shows how an engine error arrives: the request is
    // still recorded and the message becomes the result. The compact row expects "ok" although the
    // reply is false, because only a failed request counts as failure there.
    std::vector<OperationCase> const cases = {
        { "create without a title", [](auto const& c) { return shown(c.create_session(std::nullopt)); },
            R"(POST /session {"directory":"/w"} {})", std::string(read_session) },
        { "create with an empty title", [](auto const& c) { return shown(c.create_session("")); },
            R"(POST /session {"directory":"/w"} {"title":""})", std::string(read_session) },
        { "search", [](auto const& c) { return shown(c.search_sessions("fix it", 50)); },
            R"(GET /session {"directory":"/w","search":"fix it","limit":"50","include_archived":"true","search_content":"true"} )",
            "[" + std::string(read_session) + "]" },
        { "search for nothing", [](auto const& c) { return shown(c.search_sessions("", 50)); },
            R"(GET /session {"directory":"/w","search":"","limit":"50","include_archived":"true","search_content":"true"} )",
            "[" + std::string(read_session) + "]" },
        { "fork whole", [](auto const& c) { return shown(c.fork_session("s1", std::nullopt)); },
            R"(POST /session/s1/fork {"directory":"/w"} {})", std::string(read_session) },
        { "fork up to a message", [](auto const& c) { return shown(c.fork_session("s1", "m1")); },
            R"(POST /session/s1/fork {"directory":"/w"} {"messageID":"m1"})", std::string(read_session) },
        { "rename to nothing", [](auto const& c) { return shown(c.update_session_title("s1", "")); },
            R"(PATCH /session/s1 {"directory":"/w"} {"title":""})", std::string(read_session) },
        { "permission mode",
            [](auto const& c) {
                // The result still says acceptEdits, because the route always answers with the
                // same session. What proves the new mode was sent is the request body, with
                // "permissionMode":"dontAsk".
                return shown(c.set_permission_mode("s1", qvx_api::PermissionMode::dont_ask));
            },
            R"(PATCH /session/s1 {"directory":"/w"} {"permissionMode":"dontAsk"})",
            std::string(read_session) },
        { "revert", [](auto const& c) { return shown(c.revert("s1", "m1", std::nullopt)); },
            R"(POST /session/s1/revert {"directory":"/w"} {"messageID":"m1"})", std::string(read_session) },
        { "revert files", [](auto const& c) { return shown(c.revert("s1", "m1", "files")); },
            R"(POST /session/s1/revert {"directory":"/w"} {"messageID":"m1","mode":"files"})",
            std::string(read_session) },
        // The SDK's session needs a project and more; the application's reads the raw reply.
        { "revert, a reply the SDK refuses",
            [](auto const& c) { return shown(c.revert("lax", "m1", "both")); },
            R"(POST /session/lax/revert {"directory":"/w"} {"messageID":"m1","mode":"both"})",
            R"({"id":"s2","title":"no project","directory":"","time":{"created":0.0,"updated":0.0}})" },
        { "fork of a session the engine does not know",
            [](auto const& c) { return shown(c.fork_session("gone", "m1")); },
            R"(POST /session/gone/fork {"directory":"/w"} {"messageID":"m1"})",
            "error: no route /session/gone/fork" },
        { "compact, answered false",
            [](auto const& c) { return shown(c.compact_session("s1", "prov", "big")); },
            R"(POST /session/s1/summarize {"directory":"/w"} {"providerID":"prov","modelID":"big"})", "ok" },
        { "slash command",
            [](auto const& c) {
                // Both slashes must go, and the absent model and agent must leave no keys in the
                // body. The route answers an object with an unexpected key, and the call still
                // succeeds.
                return shown(c.session_command("s1", "//review", "a b", std::nullopt, std::nullopt));
            },
            R"(POST /session/s1/command {"directory":"/w"} {"arguments":"a b","command":"review"})", "ok" },
        { "slash command with model and agent",
            [](auto const& c) { return shown(c.session_command("s1", "x", "", "prov/big", "build")); },
            R"(POST /session/s1/command {"directory":"/w"} {"agent":"build","model":"prov/big","arguments":"","command":"x"})",
            "ok" },
        { "prompt with text and two files",
            [&](auto const& c) {
                // bash is listed twice to show that the later entry wins: the body holds
                // "bash":false once, next to "edit":true.
                qvx_api::PromptExtras extras { { { "bash", true }, { "edit", true }, { "bash", false } },
                    "be brief" };
                // Uses every argument at once, so the expected body also fixes how they combine:
                // the text part comes first, then the files in the order given. The model travels
                // as an object with providerID and modelID, not as the "prov/big" text a slash
                // command takes.
                return shown(c.prompt_with_extras(
                    "s1", "look", { shot, notes }, qvx_api::ModelRef { "prov", "big" }, "plan", extras));
            },
            R"(POST /session/s1/prompt_async {"directory":"/w"} {"model":{"providerID":"prov","modelID":"big"},"agent":"plan",)"
            R"("tools":{"bash":false,"edit":true},"system":"be brief","parts":[{"type":"text","text":"look"},)"
                + file_part
                + R"(,{"type":"file","mime":"text/plain","filename":"notes.txt","url":"file:///w/notes.txt"}]})",
            "ok" },
        { "prompt with a file alone",
            [&](auto const& c) {
                // With a file present, the empty text must not add a part, so parts holds the file
                // alone. Default extras add neither a tools nor a system key.
                return shown(c.prompt_with_extras("s1", "", { shot }, std::nullopt, std::nullopt, {}));
            },
            R"(POST /session/s1/prompt_async {"directory":"/w"} {"parts":[)" + file_part + "]}", "ok" },
        { "prompt with a file of no name",
            [&](auto const& c) {
                // The empty name must appear as "filename":"" and not vanish from the part.
                return shown(c.prompt_with_extras(
                    "s1", "", { { "image/png", "", "file:///a.png" } }, std::nullopt, std::nullopt, {}));
            },
            R"(POST /session/s1/prompt_async {"directory":"/w"} {"parts":[{"type":"file","mime":"image/png","filename":"","url":"file:///a.png"}]})",
            "ok" },
        { "prompt with nothing",
            [](auto const& c) {
                // Two edge cases in one row. With neither text nor files, a single empty text part
                // is sent. An agent that is present but empty is sent as "agent":"", whereas
                // std::nullopt in the rows above leaves the key out.
                return shown(c.prompt_with_extras("s1", "", {}, std::nullopt, std::string(), {}));
            },
            R"(POST /session/s1/prompt_async {"directory":"/w"} {"agent":"","parts":[{"type":"text","text":""}]})",
            "ok" },
        { "prompt refused",
            [](auto const& c) {
                // The route answers 409 with its message under "error", and that message alone
                // becomes the error text. The prompt was sent all the same, so the request is
                // expected too.
                return shown(c.prompt_with_extras("busy", "x", {}, std::nullopt, std::nullopt, {}));
            },
            R"(POST /session/busy/prompt_async {"directory":"/w"} {"parts":[{"type":"text","text":"x"}]})",
            "error: a turn is running" },
        { "background, answered with no JSON",
            [](auto const& c) { return shown(c.background_task("s1", "t1")); },
            R"(POST /session/s1/task/t1/background {"directory":"/w"} )", "ok" },
        { "background, each id one path segment",
            [](auto const& c) { return shown(c.background_task("a/b", "t c")); },
            R"(POST /session/a%2Fb/task/t%20c/background {"directory":"/w"} )", "ok" },
        { "background with a dot id, never sent",
            [](auto const& c) { return shown(c.background_task("s1", "..")); }, "none",
            R"(error: cannot build the request: the path id ".." is a dot segment)" },
        { "background of an unknown task", [](auto const& c) { return shown(c.background_task("s1", "t9")); },
            R"(POST /session/s1/task/t9/background {"directory":"/w"} )",
            "error: no route /session/s1/task/t9/background" },
        { "task output", [](auto const& c) { return shown(c.task_output("s1", "t1")); },
            R"(GET /session/s1/task/t1/output {"directory":"/w","limit":"65536"} )", R"("hello")" },
        { "task output without text", [](auto const& c) { return shown(c.task_output("s1", "t2")); },
            R"(GET /session/s1/task/t2/output {"directory":"/w","limit":"65536"} )", R"("")" },
    };
    // Runs while the attachments are still in scope, as the rows hold references to them.
    qvx_api::testing::run_operations(engine, client, cases);
}
