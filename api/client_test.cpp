// The call frame against the engine double: replies read through the SDK's records
// and the application's, the raw-text path, error texts, and the client's folder.

#include <api/client.hpp>
#include <api/double_test_support.hpp>
#include <api/read.hpp>

#include <sdk/blocking.hpp>
#include <sdk/types/plugin.hpp>
#include <sdk/types/session.hpp>

#include <gtest/gtest.h>

using qvx_api::testing::Double;
using velquin::client::Method;

namespace {

// `body` is given as JSON, while `raw` is the reply's exact text, which is needed for the replies
// with blanks or text after the value and for the empty ones.
constexpr std::string_view client_routes = R"({"routes": [
  {"path": "/session/typed", "body": {"id": "s1", "projectID": "p", "directory": "/w", "title": "T",
     "version": "1", "time": {"created": 1700000000000.0, "updated": 2.5}}},
  {"path": "/session/lenient", "body": {"id": "s2", "directory": "/w", "title": "no project",
     "time": {"created": 1.0, "updated": 2.0}, "permissionMode": "sideways"}},
  {"path": "/session/lenient-ws", "raw": "{\"id\":\"s3\",\"directory\":\"/w\",\"title\":\"t\",\"time\":{\"created\":1,\"updated\":2}} \t\r\n"},
  {"path": "/session/trailing", "raw": "{\"id\":\"s3\",\"directory\":\"/w\",\"title\":\"t\",\"time\":{\"created\":1,\"updated\":2}} x"},
  {"path": "/session/neither", "body": {"id": 7}},
  {"path": "/session/empty", "raw": ""},
  {"path": "/session/refused", "status": 404, "body": {"name": "NotFound", "data": {"message": "  no such session  "}}},
  {"path": "/session/silent", "status": 500, "raw": ""},
  {"path": "/plugin/installed", "body": [{"name": "p", "root": "/r", "enabled": true,
     "components": {"skills": 2.0, "agents": 1}}]}
]})";

// Sends a GET through the SDK alone and returns its typed result, which the tests then pass to
// `read`. `Sdk` is the record the SDK tries first, so it can differ from the one the application
// wants. `Directory::send` puts the client's folder, if it has one, into the query.
template<class Sdk>
std::expected<Sdk, velquin::error::Error> get(qvx_api::Client const& client, std::string_view path)
{
    auto const& sdk = client.sdk();
    return sdk.send<Sdk>(sdk.client.request(Method::get, path, velquin::client::Directory::send));
}

// Gives a record as JSON and a failure as its text, so that one string comparison covers both.
template<class T> std::string outcome(qvx_api::Result<T> const& r)
{
    return r ? base::json::to_text(*r) : "error: " + r.error().text();
}

}

TEST(CallFrame, ReadsRepliesIntoTheApplicationsRecords)
{
    // `client` stays empty when the engine did not start, so the assertion must come before it is
    // dereferenced.
    Double engine(client_routes);
    ASSERT_TRUE(engine.client);
    auto const& client = *engine.client;
    struct Case {
        std::string_view path;
        std::string expected;
    };
    // An unreadable reply shows two messages, the SDK's first and then that of the raw text. For
    // `/session/trailing`, column 73 is the brace that closes the session without `projectID`, and
    // column 75 is the stray `x`. A refusal shows the engine's message without the blanks around
    // it, or the bare status when the body is empty.
    Case const cases[] = {
        // Typed: written back by the SDK, made whole, then read.
        { "/session/typed",
            R"({"id":"s1","title":"T","directory":"/w","time":{"created":1700000000000.0,"updated":2.5}})" },
        // The SDK refuses it (no projectID): read from the raw text, the unknown mode left empty.
        { "/session/lenient",
            R"({"id":"s2","title":"no project","directory":"/w","time":{"created":1.0,"updated":2.0}})" },
        { "/session/lenient-ws",
            R"({"id":"s3","title":"t","directory":"/w","time":{"created":1.0,"updated":2.0}})" },
        { "/session/trailing",
            "error: cannot read the server's reply (missing field `projectID` at line 1 column 73; trailing "
            "characters at "
            "line 1 column 75)" },
        { "/session/neither",
            "error: cannot read the server's reply (invalid type: integer `7`, expected a string at line 1 "
            "column 7; "
            "invalid type: integer `7`, expected a string at line 1 column 7)" },
        // The SDK reads an empty body as null; the raw text holds no value at all.
        { "/session/empty",
            "error: cannot read the server's reply (invalid type: null, expected struct Session at line 1 "
            "column 4; "
            "EOF while parsing a value at line 1 column 0)" },
        { "/session/refused", "error: no such session" },
        { "/session/silent", "error: HTTP 500" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(outcome(qvx_api::read<qvx_api::Session>(get<velquin::types::Session>(client, c.path))),
            c.expected);
    }
}

// The engine sends `skills` as 2.0, and the application's count must still read it as the integer
// 2.
TEST(CallFrame, AnIntegerFieldTakesAWholeNumberTheSdkHeldAsFloat)
{
    Double engine(client_routes);
    ASSERT_TRUE(engine.client);
    auto plugins = qvx_api::read<std::vector<qvx_api::InstalledPlugin>>(
        get<std::vector<velquin::types::InstalledPlugin>>(*engine.client, "/plugin/installed"));
    ASSERT_TRUE(plugins) << plugins.error().text();
    ASSERT_EQ(plugins->size(), 1u);
    EXPECT_EQ(plugins->at(0).components.at("skills").value, 2u);
}

// The SDK still reads a typed `Session` here; only the application's side is free-form JSON.
TEST(CallFrame, ReadsAnyJsonValue)
{
    Double engine(client_routes);
    ASSERT_TRUE(engine.client);
    auto value
        = qvx_api::read<base::json::Value>(get<velquin::types::Session>(*engine.client, "/session/typed"));
    ASSERT_TRUE(value);
    // Sent as 1700000000000.0, the number must compare equal to the whole one.
    EXPECT_EQ(value->at("time").at("created"), 1700000000000u);
}

TEST(CallFrame, BaseUrlAndFolder)
{
    Double engine(client_routes);
    ASSERT_TRUE(engine.client);
    // Two trailing slashes on the base URL must leave no trace in the path the engine sees.
    qvx_api::Client slashes(engine.url() + "//", engine.engine.token());
    ASSERT_TRUE(get<base::json::Value>(slashes, "/session/typed"));
    // The expected text ends in a blank because `last_request` writes one before the body, which
    // is empty for a GET.
    EXPECT_EQ(engine.last_request(), "GET /session/typed {} ");

    // Binding a folder makes a new client and leaves `slashes` as it was.
    auto in_project = slashes.with_directory("/home/a b");
    ASSERT_TRUE(get<base::json::Value>(in_project, "/session/typed"));
    EXPECT_EQ(engine.last_request(), R"(GET /session/typed {"directory":"/home/a b"} )");

    // An empty folder unbinds the copy: the query is `{}` again, not a `directory` with an empty
    // value.
    ASSERT_TRUE(get<base::json::Value>(in_project.with_directory(""), "/session/typed"));
    EXPECT_EQ(engine.last_request(), "GET /session/typed {} ");
}

TEST(CallFrame, AnEngineThatIsNotRunningGivesTheTransportText)
{
    // Nothing is expected to listen on this port, so the connection fails before there is any
    // reply.
    qvx_api::Client client("http://127.0.0.1:1", "token");
    auto r = qvx_api::read<qvx_api::Session>(get<velquin::types::Session>(client, "/session/x"));
    ASSERT_FALSE(r);
    // Only the start is compared, since the words after it describe the system's own error and may
    // differ between platforms.
    EXPECT_TRUE(r.error().text().starts_with("cannot reach the server at http://127.0.0.1:1/session/x: "))
        << r.error().text();
}
