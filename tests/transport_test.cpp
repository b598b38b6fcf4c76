// The transport end to end: the engine double started through the launcher, spoken
// to through the blocking client and the event stream.

#include <sdk/blocking.hpp>

#include <tests/support/engine_double.hpp>

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono_literals;
using velquin::client::Method;
using velquin::error::Error;

namespace {

// Each test starts an engine of its own, so the requests one test reads back hold nothing from
// another. The path is relative: the tests must run where tests/testdata resolves.
test_support::EngineDouble start_double()
{
    return test_support::EngineDouble::from_file("tests/testdata/transport.json");
}

// Comparing written JSON makes member order and number form count: 3.0 and 3 would differ.
std::string text(base::json::Value const& v)
{
    return base::json::write(v);
}

}

TEST(Transport, RequestsReachTheEngineWithTokenAndDirectory)
{
    auto engine = start_double();
    auto client
        = velquin::blocking::Client::from_async(velquin::client::Client(engine.base_url(), engine.token()))
              .value();
    // The slash and the space make the directory need encoding. It travels as %2Fhome%2Fa+b and
    // must be read back by the engine as /home/a b.
    auto in_project = client.with_directory("/home/a b");

    auto sessions = in_project.send<base::json::Value>(
        in_project.client.request(Method::get, "/session", velquin::client::Directory::send));
    ASSERT_TRUE(sessions.has_value()) << sessions.error().display();
    // 18446744073709551615 is 2^64 - 1, which neither a signed 64-bit integer nor a double can
    // hold exactly, so a parser that narrows numbers fails here.
    EXPECT_EQ(text(*sessions), R"([{"id":"s1","n":3.0,"big":18446744073709551615}])");

    // The whole result is compared, so an error fails this as surely as an answer of false.
    EXPECT_EQ(in_project.send<bool>(in_project.client.request(
                  Method::post, "/session/s1/abort", velquin::client::Directory::send)),
        true);
    EXPECT_TRUE(in_project
                    .send<void>(in_project.client.request(
                        Method::post, "/session/s1/prompt_async", velquin::client::Directory::send))
                    .has_value());

    auto broken = in_project.send<base::json::Value>(
        in_project.client.request(Method::get, "/broken", velquin::client::Directory::send));
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().display(),
        "internal trouble (HTTP 500 from " + engine.base_url() + "/broken?directory=%2Fhome%2Fa+b)");

    // With omit the query stays off although this client has a directory, so the URL in the
    // message below ends at /nope.
    auto missing = in_project.send<base::json::Value>(
        in_project.client.request(Method::get, "/nope", velquin::client::Directory::omit));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "no route /nope (HTTP 404 from " + engine.base_url() + "/nope)");

    auto intruder
        = velquin::blocking::Client::from_async(velquin::client::Client(engine.base_url(), "wrong")).value();
    auto refused = intruder.send<base::json::Value>(
        intruder.client.request(Method::get, "/session", velquin::client::Directory::send));
    ASSERT_FALSE(refused.has_value());
    // The pointer is null when the error is of another kind, so it is asserted before the status
    // and name are read through it.
    auto const* status = refused.error().get_if<Error::Status>();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->error.status, 401);
    EXPECT_EQ(status->error.name, "Unauthorized");

    auto seen = velquin::client::send_blocking(
        client, client.client.request(Method::get, "/__double/requests", velquin::client::Directory::omit));
    ASSERT_TRUE(seen.has_value());
    // Entry 0 is the session listing because that was the first request sent; one added ahead of
    // it would break these checks.
    auto const& first = seen->as_array().at(0).as_object();
    EXPECT_EQ(first.at("path"), "/session");
    EXPECT_EQ(text(first.at("query")), R"({"directory":"/home/a b"})");
}

TEST(Transport, EventStreamSurvivesADropAndResumes)
{
    auto engine = start_double();
    auto client
        = velquin::blocking::Client::from_async(velquin::client::Client(engine.base_url(), engine.token()))
              .value();
    velquin::events::StreamOptions options;
    options.base_delay = 10ms;
    options.max_delay = 20ms;
    options.read_timeout = 10s;
    // The callback holds this by reference, so it is declared before the stream and outlives it.
    std::atomic<int> drops = 0;
    options.on_disconnect = std::make_shared<std::function<void(velquin::events::Disconnect const&)>>(
        [&](velquin::events::Disconnect const&) { ++drops; });
    auto stream = client.global_events(options);
    std::vector<std::string> seen;
    while (seen.size() < 5) {
        auto item = stream.next();
        // An empty item would mean the stream ended, and an item holding an error a failure passed
        // to the caller. A drop must show as neither.
        ASSERT_TRUE(item.has_value());
        ASSERT_TRUE(item->has_value()) << item->error().display();
        seen.push_back(text(velquin::types::to_value(**item)));
    }
    // The second server.connected marks the new connection: three events come before the drop and
    // two after it.
    std::vector<std::string> const expected = {
        R"({"directory":"","payload":{"type":"server.connected","properties":{}}})",
        R"({"directory":"/p","payload":{"type":"session.idle","properties":{"sessionID":"s1"}}})",
        R"({"directory":"/p","payload":{"type":"message.part.removed","properties":{"sessionID":"s1","messageID":"m","partID":"p"}}})",
        R"({"directory":"","payload":{"type":"server.connected","properties":{}}})",
        R"({"directory":"/q","payload":{"type":"todo.updated","properties":{}}})",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(drops, 1);

    auto requests = velquin::client::send_blocking(
        client, client.client.request(Method::get, "/__double/requests", velquin::client::Directory::omit))
                        .value();
    std::vector<std::string> resume_ids;
    for (auto const& r : requests.as_array())
        if (r.at("path") == "/global/event")
            resume_ids.push_back(text(r.at("lastEventId")));
    // The first connection has no id to resume from, hence null; the second sends "3", its quotes
    // coming from the JSON writing. Two entries also prove there was just one reconnect.
    EXPECT_EQ(resume_ids, (std::vector<std::string> { "null", "\"3\"" }));
}

TEST(Transport, ReleasingTheServerStopsTheEngine)
{
    // Declared outside the block because it is needed after the engine's destructor has run.
    pid_t pid;
    {
        auto engine = start_double();
        pid = *engine.server().server.pid();
        // Signal 0 delivers nothing and only tells whether the process can be signalled.
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    // An exited child that nobody has waited for still passes both tests, so the engine must be
    // reaped, not just killed, by the time the block ends; nothing here polls.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid) + "/status") && ::kill(pid, 0) == 0);
}
