// velquin-cli's engine verbs, run as a real program against the engine double.

#include <tests/support/child.hpp>
#include <tests/support/engine_double.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Runs the command-line program as a child process against an engine double and compares its
// output and exit code with exact text. One test takes the double's script from a file and goes
// through a good call, a failing one, a stream that reconnects, a refused stream and the serve
// verb; the other builds its script from a fixture with one payload per line. An accepted event
// stream is read line by line and then ended with SIGTERM, while a call or a refused stream is
// read to its end and must exit by itself.
test_support::Child run(std::vector<std::string> const& args)
{
    return test_support::Child(VELQUIN_CLI, args);
}

}

TEST(Cli, CallEventsAndServeAgainstTheDouble)
{
    auto engine = test_support::EngineDouble::from_file("tests/testdata/transport.json");
    ASSERT_TRUE(engine.running());
    std::string const base = engine.base_url();
    std::string const token = engine.token();

    // The blank and the slash in "/a b" test the encoding both ways: the raw query carries %2Fa+b,
    // and the decoded one gives "/a b" back.
    auto ok = run({ "call", "GET", "/echo", "--base", base, "--token", token, "--directory", "/a b" });
    EXPECT_EQ(ok.rest(),
        R"({"method":"GET","path":"/echo","query":{"directory":"/a b"},"rawQuery":"directory=%2Fa+b","contentType":null,"lastEventId":null,"body":""})"
        "\n");
    EXPECT_EQ(ok.wait(), 0);

    auto refused = run({ "call", "GET", "/broken", "--base", base, "--token", token, "--no-directory",
        "--directory", "/x" });
    EXPECT_EQ(refused.rest(), "internal trouble (HTTP 500 from " + base + "/broken)\n");
    EXPECT_EQ(refused.wait(), 1);

    auto events = run({ "events", "--base", base, "--token", token, "--last-event-id", "3" });
    // The script drops the stream once right after id 3; the reconnect resumes there.
    EXPECT_EQ(events.line(), R"({"directory":"","payload":{"type":"server.connected","properties":{}}})");
    // A second greeting in a row marks the new connection; an event repeated or skipped at the
    // resume would break this order.
    EXPECT_EQ(events.line(), R"({"directory":"","payload":{"type":"server.connected","properties":{}}})");
    EXPECT_EQ(events.line(), R"({"directory":"/q","payload":{"type":"todo.updated","properties":{}}})");
    ::kill(events.pid(), SIGTERM);
    events.wait();

    auto rejected = run({ "events", "--base", base, "--token", "wrong" });
    EXPECT_EQ(rejected.rest(),
        "the server refused the event stream from " + base
            + "/global/event (status 401); not reconnecting\n");
    EXPECT_EQ(rejected.wait(), 1);

    auto serve = run({ "serve", "--bin", test_support::engine_double_program().string() });
    auto url = serve.line();
    EXPECT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    EXPECT_EQ(url.find(token), std::string::npos);
    // No signal is sent before this wait, so serve has to end by itself with code 0.
    EXPECT_EQ(serve.wait(), 0);
}

TEST(Cli, EventsPrintsEveryEventTypeTypedInOrder)
{
    // Each payload goes out with a key no event record has: only a typed read drops it.
    std::vector<std::string> expected;
    boost::json::array script;
    std::ifstream fixture("sdk/types/testdata/events.jsonl");
    for (std::string line; std::getline(fixture, line);) {
        auto payload = base::json::parse(line);
        ASSERT_TRUE(payload.has_value()) << line;
        payload->as_object()["x"] = 1;
        // Ids count from 1, as the list is measured before the line is added: the first payload
        // gets "1".
        script.push_back(boost::json::object {
            { "id", std::to_string(expected.size() + 1) }, { "directory", "/p" }, { "payload", *payload } });
        // Built from the fixture's own text, not the parsed value, so the output must match it
        // byte for byte.
        expected.push_back(R"({"directory":"/p","payload":)" + line + "}");
    }
    // A fixture that could not be read gives no lines, and the loop below would then check
    // nothing.
    ASSERT_FALSE(expected.empty());
    test_support::EngineDouble engine(base::json::write(
        boost::json::object { { "events", boost::json::object { { "script", script } } } }));
    ASSERT_TRUE(engine.running());

    auto events = run({ "events", "--base", engine.base_url(), "--token", engine.token() });
    EXPECT_EQ(events.line(), R"({"directory":"","payload":{"type":"server.connected","properties":{}}})");
    for (auto const& line : expected)
        EXPECT_EQ(events.line(), line);
    ::kill(events.pid(), SIGTERM);
    events.wait();
}
