// velquin-cli's engine verbs, run as a real program against the engine double.

#include <sdk/blocking.hpp>

#include <base/json/value.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct Child {
    pid_t pid = -1;
    int in = -1;  // its standard input
    int out = -1; // its standard output

    // Reads one line of its output ("" at the end).
    std::string line()
    {
        std::string s;
        char c;
        while (::read(out, &c, 1) == 1 && c != '\n')
            s += c;
        return s;
    }
    std::string rest()
    {
        std::string s;
        char buf[4096];
        for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;)
            s.append(buf, static_cast<std::size_t>(n));
        return s;
    }
    int wait()
    {
        if (in >= 0)
            ::close(std::exchange(in, -1));
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(out);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

Child run(std::vector<std::string> args)
{
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    static char program[] = VELQUIN_CLI;
    std::vector<char*> argv { program };
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    EXPECT_EQ(::posix_spawn(&c.pid, VELQUIN_CLI, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    c.in = in[1];
    c.out = out[0];
    return c;
}

}

TEST(Cli, CallEventsAndServeAgainstTheDouble)
{
    velquin::server::ServerOptions o;
    o.cli = std::filesystem::absolute("tools/engine-double/engine-double");
    o.environment = { { "VELQUIN_DOUBLE_SCENARIO", std::filesystem::absolute("tests/testdata/transport.json").string() } };
    o.timeout = 30s;
    auto engine = velquin::blocking::Server::start(std::move(o));
    ASSERT_TRUE(engine.has_value()) << engine.error().display();
    std::string const base = engine->server.base_url();
    std::string const token = engine->server.token();

    auto ok = run({ "call", "GET", "/echo", "--base", base, "--token", token, "--directory", "/a b" });
    EXPECT_EQ(ok.rest(), R"({"method":"GET","path":"/echo","query":{"directory":"/a b"},"rawQuery":"directory=%2Fa+b","contentType":null,"lastEventId":null,"body":""})" "\n");
    EXPECT_EQ(ok.wait(), 0);

    auto refused = run({ "call", "GET", "/broken", "--base", base, "--token", token, "--no-directory", "--directory", "/x" });
    EXPECT_EQ(refused.rest(), "internal trouble (HTTP 500 from " + base + "/broken)\n");
    EXPECT_EQ(refused.wait(), 1);

    auto events = run({ "events", "--base", base, "--token", token, "--last-event-id", "3" });
    // The script drops the stream once right after id 3; the reconnect resumes there.
    EXPECT_EQ(events.line(), R"({"directory":"","payload":{"type":"server.connected","properties":{}}})");
    EXPECT_EQ(events.line(), R"({"directory":"","payload":{"type":"server.connected","properties":{}}})");
    EXPECT_EQ(events.line(), R"({"directory":"/q","payload":{"type":"todo.updated","properties":{}}})");
    ::kill(events.pid, SIGTERM);
    events.wait();

    auto rejected = run({ "events", "--base", base, "--token", "wrong" });
    EXPECT_EQ(rejected.rest(), "the server refused the event stream from " + base + "/global/event (status 401); not reconnecting\n");
    EXPECT_EQ(rejected.wait(), 1);

    auto serve = run({ "serve", "--bin", std::filesystem::absolute("tools/engine-double/engine-double").string() });
    auto url = serve.line();
    EXPECT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    EXPECT_EQ(url.find(token), std::string::npos);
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
        script.push_back(boost::json::object { { "id", std::to_string(expected.size() + 1) }, { "directory", "/p" }, { "payload", *payload } });
        expected.push_back(R"({"directory":"/p","payload":)" + line + "}");
    }
    ASSERT_FALSE(expected.empty());
    auto folder = std::filesystem::temp_directory_path() / ("cli-events-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "scenario.json") << base::json::write(boost::json::object { { "events", boost::json::object { { "script", script } } } });

    velquin::server::ServerOptions o;
    o.cli = std::filesystem::absolute("tools/engine-double/engine-double");
    o.environment = { { "VELQUIN_DOUBLE_SCENARIO", (folder / "scenario.json").string() } };
    o.timeout = 30s;
    auto engine = velquin::blocking::Server::start(std::move(o));
    ASSERT_TRUE(engine.has_value()) << engine.error().display();

    auto events = run({ "events", "--base", engine->server.base_url(), "--token", engine->server.token() });
    EXPECT_EQ(events.line(), R"({"directory":"","payload":{"type":"server.connected","properties":{}}})");
    for (auto const& line : expected)
        EXPECT_EQ(events.line(), line);
    ::kill(events.pid, SIGTERM);
    events.wait();
    std::filesystem::remove_all(folder);
}
