// A scripted session against the engine double, its automation snapshot held whole to a stored
// copy: every key and value the socket reads after sessions, a transcript, remote pairing, MCP
// servers, plugins and skills, providers, the palette, history, memory, schedules and the rest.

#include <app/model/testing.hpp>
#include <app/shell/testing.hpp>

#include <api/double_test_support.hpp>

#include <tests/support/env_guard.hpp>
#include <tests/support/golden.hpp>
#include <tests/support/snapshot_keys.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core_testing::await;
using core_testing::RootFixture;
using core_testing::run;
using core_testing::settle;
using qvx_api::testing::Double;

// Drives the root through automation commands against a scripted engine and compares the resulting
// snapshot with a stored file. The scenario is the double's whole world: HTTP replies, stored
// messages, MCP servers, plugins, commands and paired devices, tied together by ids such as ses_1
// and by the folder /p, which the test also sets as its project. Each command's effects are
// drained before the next step, so replies land in a fixed order. Values that differ between runs
// are checked and replaced last, so an edit here generally means a new stored copy too.
constexpr char const* snapshot_scenario = R"({
    "routes": [
        {"method": "POST", "path": "/session", "body": {"id": "ses_1", "title": "Tidy the parser",
            "directory": "/p", "time": {"created": 1700000000000, "updated": 1700000100000}}},
        {"method": "GET", "path": "/session", "body": [{"id": "ses_1", "title": "Tidy the parser",
            "directory": "/p", "time": {"created": 1700000000000, "updated": 1700000100000}}]},
        {"method": "GET", "path": "/permission", "body": []},
        {"method": "GET", "path": "/question", "body": []},
        {"method": "GET", "path": "/session/ses_1/todo", "body": [
            {"id": "t1", "content": "Read the grammar", "status": "completed", "priority": "high"},
            {"id": "t2", "content": "Split the lexer", "status": "in_progress", "priority": "medium"}]},
        {"method": "GET", "path": "/session/ses_1/diff", "body": []},
        {"method": "GET", "path": "/provider", "body": {
            "all": [{"id": "acme", "name": "Acme", "source": "api", "env": [], "options": {}, "models": {}},
                {"id": "globex", "name": "Globex", "source": "api", "env": [], "options": {}, "models": {}}],
            "default": {"acme": "acme-large", "globex": "globex-mini"}, "connected": ["acme"]}},
        {"method": "GET", "path": "/config/providers", "body": {
            "providers": [{"id": "acme", "name": "Acme", "models": {
                "acme-large": {"id": "acme-large", "name": "Acme Large", "limit": {"context": 200000, "output": 8000}}}}],
            "default": {"acme": "acme-large"}}},
        {"method": "GET", "path": "/agent", "body": [
            {"name": "build", "description": "Builds and edits", "mode": "primary"}]},
        {"method": "GET", "path": "/config", "body": {}},
        {"method": "GET", "path": "/memory", "body": {"entries": []}},
        {"method": "GET", "path": "/memory/search", "body": [
            {"text": "The parser keeps its lexer apart", "occurredAt": "2026-11-02T10:30:00Z"}]}
    ],
    "storage": [
        {"info": {"id": "msg_1", "sessionID": "ses_1", "role": "user", "time": {"created": 1700000001000}},
         "parts": [{"id": "prt_1", "sessionID": "ses_1", "messageID": "msg_1", "type": "text",
            "text": "Split the parser's lexer out"}]},
        {"info": {"id": "msg_2", "sessionID": "ses_1", "role": "assistant", "parentID": "msg_1",
            "modelID": "acme-large", "providerID": "acme", "time": {"created": 1700000002000, "completed": 1700000003000},
            "tokens": {"input": 1200, "output": 300, "reasoning": 0, "cache": {"read": 0, "write": 0}}, "cost": 0.25},
         "parts": [{"id": "prt_2", "sessionID": "ses_1", "messageID": "msg_2", "type": "text",
            "text": "The lexer now lives in its own file."},
            {"id": "prt_3", "sessionID": "ses_1", "messageID": "msg_2", "type": "tool", "tool": "read",
             "callID": "call_1", "state": {"status": "completed", "input": {"filePath": "/p/parser.c"},
                "output": "int main;", "title": "parser.c", "metadata": {}, "time": {"start": 1, "end": 2}}}]}
    ],
    "mcp": {"acme-docs": {"status": "connected"}, "globex-search": {"status": "failed", "error": "exited"}},
    "plugins": [
        {"name": "lint-on-save", "version": "1.4.0", "description": "Runs the linter", "root": "/x/lint",
            "enabled": true, "components": {}},
        {"name": "review-kit", "root": "/x/review", "enabled": false, "components": {}}],
    "commands": [{"name": "review", "description": "Reviews a change", "skill": true},
        {"name": "deploy", "description": "Ships it", "skill": true}, {"name": "help", "skill": false}],
    "devices": [{"id": "dev_phone", "name": "Jo's phone", "createdAt": 1000, "lastSeenAt": 2000}]
})";

// The values this run makes up, each checked for its shape and then written as a placeholder: the
// schedule's made-up id, this desktop's pairing times (the engine stamps them with its clock) and
// the build's version.
void steady(base::json::Value& snapshot)
{
    // References into the caller's value: the assignments below rewrite the snapshot in place.
    auto& o = snapshot.as_object();
    for (auto& schedule : o["schedules"].as_array()) {
        auto& id = schedule.as_object()["id"];
        EXPECT_TRUE(id.as_string().starts_with("sched-")) << id;
        id = "<schedule id>";
    }
    auto& remote = o["remote"].as_object();
    // The first device has to be this desktop: the scripted phone's createdAt is 1000, which would
    // fail the difference below.
    auto& created = remote["devices"].as_array().at(0).as_object()["createdAt"];
    auto& expires = remote["pairing"].as_object()["expiresAt"];
    // Both times are references into the snapshot, so the difference must be taken before either
    // is overwritten. Ten minutes in milliseconds is 10 * 60 * 1000 = 600000.
    EXPECT_EQ(expires.to_number<double>() - created.to_number<double>(), 600000.0);
    created = "<paired at>";
    expires = "<paired at + 10 minutes>";
    auto& current = o["update"].as_object()["current"];
    EXPECT_FALSE(current.as_string().empty());
    current = "<version>";
}

// Applies what the jobs send until nothing more came for a while.
void quiet(RootFixture& f)
{
    // A pass that applied something is followed by another, since handling one message may start a
    // job that sends more; only an empty pass ends the loop.
    while (!settle(f).empty()) { }
}

// The order of the steps is part of what is stored: adding, dropping or moving a command can
// change the snapshot even where its own reply stays the same.
TEST(SessionSnapshot, AScriptedSessionGivesTheStoredSnapshot)
{
    test_support::EnvGuard env;
    // A fixed host name keeps the machine's own out of the stored copy.
    env.set("HOSTNAME", "workbench");
    Double d(snapshot_scenario);
    test_support::TempDir dir;
    // A fixed device id in a temporary folder, in place of the file hook_root names in the
    // settings folder, so the id is the same on each run.
    auto id_file = test_support::write_file(dir.path() / "remote-device-id", "desktop-fixed\n");
    RootFixture f;
    // The client and the project come before any loading: load_requests, for one, returns without
    // asking when either is missing.
    f.set([&](Root& r) {
        r.set_client(*d.client);
        r.remote.use_id_file(id_file);
        model::Testing::projects(r.model()) = { model::Project { "/p" } };
        model::Testing::active_project(r.model()) = "/p";
    });
    f.with([](Root& r, ui::Window&, RootCx&) {
        r.load_models();
        r.refresh_sessions();
    });
    // The first loads are applied before the session is made, so a late listing cannot mix with
    // it.
    quiet(f);

    EXPECT_EQ(run(f, "new_session"), R"({"ok":true})");
    // The ok reply does not wait for the session; its message does arrive later, and the steps
    // below need ses_1 to exist. ASSERT stops here rather than letting them all fail.
    ASSERT_TRUE(await(f, "SessionMade"));
    quiet(f);
    EXPECT_EQ(run(f, "pin_session", R"({"id":"ses_1"})"), R"({"ok":true})");
    EXPECT_EQ(run(f, "create_group", R"({"name":"Parsers"})"), R"({"ok":true})");

    EXPECT_EQ(run(f, "open_remote"), R"({"ok":true})");
    ASSERT_TRUE(await(f, "Remote"));
    // Enrolling yields the pairing whose expiry steady measures against the device's createdAt.
    EXPECT_EQ(run(f, "remote_enroll"), R"({"ok":true})");
    quiet(f);

    EXPECT_EQ(run(f, "open_mcp"), R"({"ok":true})");
    quiet(f);
    // Takes down the connected server; the other one stays failed with its error, so the snapshot
    // covers both conditions.
    EXPECT_EQ(run(f, "mcp_disconnect", R"({"name":"acme-docs"})"), R"({"ok":true})");
    quiet(f);

    EXPECT_EQ(run(f, "open_plugins"), R"({"ok":true})");
    quiet(f);
    // review-kit is scripted as disabled, so this is a real change and not a repeat of its state.
    EXPECT_EQ(run(f, "set_plugin_enabled", R"({"name":"review-kit","enabled":true})"), R"({"ok":true})");
    quiet(f);

    EXPECT_EQ(run(f, "open_providers"), R"({"ok":true})");
    quiet(f);

    // Only the start of the reply is compared, as the rest of the id is made up on each run. The
    // time lies far ahead so that the schedule does not come due during the test.
    EXPECT_TRUE(run(f, "create_schedule", R"({"at":"2099-06-01T09:00:00Z","prompt":"Run the nightly check"})")
                    .starts_with(R"({"ok":true,"id":"sched-)"));
    quiet(f);

    // Both scripted messages contain "lexer", the user's and the assistant's.
    EXPECT_EQ(run(f, "search_history", R"({"text":"lexer"})"), R"({"ok":true})");
    quiet(f);
    EXPECT_EQ(run(f, "memory_search", R"({"query":"parser"})"), R"({"ok":true})");
    quiet(f);

    // The text ends in an unfinished slash command; of the scripted commands only review begins
    // with "rev".
    EXPECT_EQ(run(f, "set_composer", R"({"text":"Now the /rev"})"), R"({"ok":true})");
    EXPECT_EQ(run(f, "open_palette"), R"({"ok":true})");
    quiet(f);

    // Rebuilds the snapshot after the last command, so that the copy below holds its effects.
    f.with([](Root& r, ui::Window&, RootCx&) { r.fresh_snapshot(); });
    auto snapshot = f.snapshot->copy();
    std::vector<std::string> keys;
    for (auto const& e : snapshot.as_object())
        keys.emplace_back(e.key());
    // Vectors compare in order, so a key that moved fails as well as one added or lost. Checked
    // apart from the stored copy, this names the keys directly.
    EXPECT_EQ(keys, test_support::snapshot_keys);
    // Works on the copy, and must come before the comparison, which would otherwise differ on each
    // run.
    steady(snapshot);
    test_support::expect_golden(test_support::by_lines(snapshot), "app/shell/testdata/session_snapshot.json");
}

}
