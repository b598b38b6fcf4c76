// Remote device and worktree operations against the engine double.

#include <api/operations_test_support.hpp>

#include <gtest/gtest.h>

using qvx_api::testing::OperationCase;
using qvx_api::testing::shown;

namespace {

// Several entries share a path and are used in order: one marked once answers a single request,
// then the next entry for that path takes over. The device list is thus read as two devices, then
// as empty, then refused with 403. Each path's last entry has no once, so the refusal comes last.
// Device d2 has no name, and the second worktree no branch, to show an optional field next to a
// required one.
constexpr std::string_view remote_routes = R"({"routes": [
  {"path": "/remote-bridge/devices", "once": true, "body": [{"id": "d1", "createdAt": 1.0, "name": "phone"}, {"id": "d2", "createdAt": 2.0,
     "revokedAt": 3.0}]},
  {"path": "/remote-bridge/devices", "once": true, "body": []},
  {"path": "/remote-bridge/devices", "status": 403, "body": {"data": {"message": "remote control is off"}}},
  {"method": "POST", "path": "/remote-bridge/enroll", "once": true, "body": {"token": "tok", "deviceID": "d9", "protocol": 1,
     "path": "/remote", "expiresAt": 1700000000000.0}},
  {"method": "POST", "path": "/remote-bridge/enroll", "once": true, "body": {"token": "tok", "deviceID": "d9", "protocol": 1.0,
     "path": "/remote", "expiresAt": 1.0}},
  {"method": "POST", "path": "/remote-bridge/enroll", "status": 409, "body": {"data": {"message": "already paired"}}},
  {"method": "POST", "path": "/experimental/worktree", "once": true, "body": {"name": "calm-fox", "branch": "wt/calm-fox",
     "directory": "/w/.worktrees/calm-fox"}},
  {"method": "POST", "path": "/experimental/worktree", "once": true, "body": {"name": "calm-fox", "directory": "/w"}},
  {"method": "POST", "path": "/experimental/worktree", "status": 400, "body": {"data": {"message": "not a git repository"}}}
]})";

}

// Each case makes one call on the client and gives the request the engine double should have
// received, as method, path, query and body, and then the result as text: the record's JSON or
// "error: " and the message. A GET has no body, so its expected request ends in a space.
TEST(RemoteOperations, SendAndRead)
{
    qvx_api::testing::Double engine(remote_routes);
    // The next line reaches through engine.client, so the test must stop here if there is none.
    ASSERT_TRUE(engine.client);
    // The folder set here is why each expected query holds "directory":"/w", even for calls that
    // take no argument.
    auto client = engine.client->with_directory("/w");
    // An empty session id and an absent one both leave sessionID out of the body, while an empty
    // device name is still sent as "". The unreadable replies carry the same message twice because
    // the SDK's reading and the application's both fail. Columns count in the compact reply: the
    // protocol 1.0 ends at column 45, and the missing branch is noticed only at the closing brace,
    // column 36.
    std::vector<OperationCase> const cases = {
        { "devices", [](auto const& c) { return shown(c.remote_devices()); },
            R"(GET /remote-bridge/devices {"directory":"/w"} )",
            R"([{"id":"d1","name":"phone","createdAt":1.0},{"id":"d2","createdAt":2.0,"revokedAt":3.0}])" },
        { "no devices", [](auto const& c) { return shown(c.remote_devices()); },
            R"(GET /remote-bridge/devices {"directory":"/w"} )", "[]" },
        { "devices refused", [](auto const& c) { return shown(c.remote_devices()); },
            R"(GET /remote-bridge/devices {"directory":"/w"} )", "error: remote control is off" },
        { "enroll with a session", [](auto const& c) { return shown(c.remote_enroll("desk", "", "s1")); },
            R"(POST /remote-bridge/enroll {"directory":"/w"} {"device":{"id":"desk","name":""},"sessionID":"s1"})",
            R"({"token":"tok","deviceID":"d9","protocol":1,"path":"/remote","expiresAt":1700000000000.0})" },
        // A protocol sent as 1.0: the SDK's record wants an integer, and so does ours.
        { "enroll, no session", [](auto const& c) { return shown(c.remote_enroll("desk", "Desk", "")); },
            R"(POST /remote-bridge/enroll {"directory":"/w"} {"device":{"id":"desk","name":"Desk"}})",
            "error: cannot read the server's reply (invalid type: floating point `1.0`, expected i64 at line "
            "1 column 45; "
            "invalid type: floating point `1.0`, expected i64 at line 1 column 45)" },
        { "enroll refused",
            [](auto const& c) { return shown(c.remote_enroll("desk", "Desk", std::nullopt)); },
            R"(POST /remote-bridge/enroll {"directory":"/w"} {"device":{"id":"desk","name":"Desk"}})",
            "error: already paired" },
        { "worktree", [](auto const& c) { return shown(c.create_worktree()); },
            R"(POST /experimental/worktree {"directory":"/w"} {})",
            R"({"name":"calm-fox","branch":"wt/calm-fox","directory":"/w/.worktrees/calm-fox"})" },
        { "a worktree without a branch", [](auto const& c) { return shown(c.create_worktree()); },
            R"(POST /experimental/worktree {"directory":"/w"} {})",
            "error: cannot read the server's reply (missing field `branch` at line 1 column 36; missing "
            "field `branch` at "
            "line 1 column 36)" },
        { "a worktree refused", [](auto const& c) { return shown(c.create_worktree()); },
            R"(POST /experimental/worktree {"directory":"/w"} {})", "error: not a git repository" },
    };
    // The cases must run in the order listed, since each one uses up its once entry; moving or
    // adding a call shifts the replies of the later calls to the same path.
    qvx_api::testing::run_operations(engine, client, cases);
}
