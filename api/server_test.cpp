// Starting the engine double as the application starts its engine, and what the
// engine process is given.

#include <api/double_test_support.hpp>
#include <api/server.hpp>

#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qvx_api::server::engine_path;

// Checks the PATH built for the engine without starting a process. No result means that no PATH is
// added for the engine.
TEST(ServerStart, EnginePath)
{
    struct Case {
        std::string_view bin;
        char const* process_path;
        std::optional<std::string> expected;
    };
    // An engine directly under the root has "/" as its folder, giving "/:/usr/bin". A relative
    // path has no fixed folder to add, and a folder with a colon would be split into two PATH
    // entries, so both give nothing.
    Case const cases[] = {
        { "/opt/engine/bin/velquin", "/usr/bin:/bin", "/opt/engine/bin:/usr/bin:/bin" },
        { "/velquin", "/usr/bin", "/:/usr/bin" },
        { "bin/velquin", "/usr/bin", std::nullopt },
        { "velquin", "/usr/bin", std::nullopt },
        { "/opt/a:b/velquin", "/usr/bin", std::nullopt },
        // No PATH of our own: never a trailing empty entry, which would mean the current folder.
        { "/opt/engine/velquin", nullptr, "/opt/engine" },
        { "/opt/engine/velquin", "", "/opt/engine" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bin);
        EXPECT_EQ(engine_path(c.bin, c.process_path), c.expected);
    }
}

// Follows one engine through its whole life: started with competing settings, asked what it was
// really given, then stopped and found unreachable.
TEST(ServerStart, StartsTheEngineWithItsEnvironmentAndStopsIt)
{
    // Declared before the server so that it is destroyed after it; the engine's home lies in this
    // folder.
    test_support::TempDir dir;
    auto bin = test_support::engine_double_program();
    // PATH and VELQUIN_HOME are given here although start_with sets both itself. It appends its
    // own values after the given pairs, and the checks below expect those to win.
    auto started = qvx_api::server::Server::start_with(bin, dir.path() / "home", R"({"model": "a/b"})", 30s,
        { { "QVX_TEST_PAIR", "1" }, { "PATH", "/given" }, { "VELQUIN_HOME", "/given" } });
    ASSERT_TRUE(started) << started.error().text();
    // Port 0 lets the engine pick a free port, so only the part before the number can be checked.
    EXPECT_TRUE(started->url.starts_with("http://127.0.0.1:"));
    EXPECT_EQ(started->url, started->server.server.base_url());
    EXPECT_EQ(started->token.size(), 64u);
    EXPECT_EQ(started->bin, bin);

    qvx_api::Client client(started->url, started->token);
    auto const& sdk = client.sdk();
    // The double reports its own arguments and environment, so the checks see what reached the
    // process and not just what was asked for.
    auto process = velquin::client::send_blocking(sdk,
        sdk.client.request(
            velquin::client::Method::get, "/__double/process", velquin::client::Directory::omit));
    ASSERT_TRUE(process) << process.error().display();
    EXPECT_EQ(base::json::write(process->at("argv")), R"(["serve","--hostname=127.0.0.1","--port=0"])");
    auto const& env = process->at("env").as_object();
    auto var = [&](char const* name) { return std::string(env.at(name).as_string()); };
    EXPECT_EQ(var("QVX_TEST_PAIR"), "1");
    // The executable's folder wins over a given PATH, the home folder over a given pair.
    char const* own_path = std::getenv("PATH");
    // (A python version manager may put its own folders in front.)
    std::string path
        = bin.parent_path().native() + (own_path && *own_path ? ":" + std::string(own_path) : "");
    EXPECT_TRUE(var("PATH").ends_with(path)) << var("PATH");
    EXPECT_EQ(var("VELQUIN_HOME"), (dir.path() / "home").native());
    // The configuration is parsed and written again before it is passed on, so the space after the
    // colon in the input is gone.
    EXPECT_EQ(var("VELQUIN_CONFIG_CONTENT"), R"({"model":"a/b"})");

    // Taken before the stop, since the check afterwards needs the number of the process that was
    // running.
    auto pid = started->server.server.pid();
    ASSERT_TRUE(pid);
    started->server.server.stop_now(3s);
    // Signal 0 delivers nothing and only asks whether the process exists; a result other than 0
    // means that it is gone.
    EXPECT_NE(::kill(*pid, 0), 0);
    auto after = velquin::client::send_blocking(sdk,
        sdk.client.request(velquin::client::Method::get, "/global/health", velquin::client::Directory::omit));
    ASSERT_FALSE(after);
    EXPECT_TRUE(qvx_api::error(after.error()).text().starts_with("cannot reach the server at "));
}

// Any valid JSON is accepted, not only an object: null with blanks around it starts the engine
// too. Bad text fails before a process is started.
TEST(ServerStart, ConfigurationMustBeJson)
{
    struct Case {
        std::string_view config;
        std::string expected; // "" when the engine starts
    };
    // The error gives only a position: in the last case the stray x stands at column 22, after a
    // complete object.
    Case const cases[] = {
        { "{}", "" },
        { " null \n", "" },
        // The text is never echoed: it may hold keys.
        { "{", "the server config is not JSON: EOF while parsing an object at line 1 column 1" },
        { R"({"key": "sk-secret"} x)",
            "the server config is not JSON: trailing characters at line 1 column 22" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.config);
        auto started = qvx_api::server::Server::start_with(
            test_support::engine_double_program(), std::nullopt, c.config, 30s, {});
        // A successful start counts as "", so one comparison covers both outcomes and a failure
        // prints its message.
        EXPECT_EQ(started ? "" : started.error().text(), c.expected);
    }
}

TEST(ServerStart, AFailedStartGivesTheLaunchersText)
{
    test_support::TempDir dir;
    // The path lies in a fresh temporary folder, so no such file can exist. The wording of the
    // error is left open; only its kind and that it has text are checked.
    auto started
        = qvx_api::server::Server::start_with(dir.path() / "missing-engine", std::nullopt, "{}", 5s, {});
    ASSERT_FALSE(started);
    EXPECT_FALSE(started.error().text().empty());
    EXPECT_EQ(started.error().kind(), base::ErrorKind::not_found);
}
