/*
 * Runs the launcher against small shell scripts written into a temporary folder and checks what
 * the scripts received, what the caller gets back, and which processes and threads remain. A
 * script announces its address by printing a line on stdout, and a successful start hands back a
 * server whose pid is also its process group. Leftovers are counted by reading /proc, so the tests
 * need Linux. The last two tests check how the executable is chosen and a few helpers that need no
 * process.
 */
#include <sdk/blocking.hpp>
#include <sdk/server.hpp>

#include <tests/support/env_guard.hpp>
#include <tests/support/proc.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velquin::error::Error;
using velquin::error::ServerError;
using velquin::server::ServerOptions;

namespace {

using test_support::TempDir;

// A small shell-script engine in the folder.
fs::path shell_engine(TempDir const& dir, std::string const& name, std::string const& body)
{
    // The shebang line and the owner's execute bit are both needed, since the launcher runs this
    // path as a program. Writing the same name again replaces the script, which the table of
    // failing starts relies on.
    auto p = dir.write(name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

using test_support::EnvGuard;

// Live (not zombie) processes whose process group is `group`, from /proc.
int live_in_group(pid_t group)
{
    int count = 0;
    for (auto const& entry : fs::directory_iterator("/proc")) {
        // The second field of stat is the command name in parentheses, and that name may itself
        // hold spaces or a ')'. Parsing therefore begins after the last ')': in "12 (a) b) S 1 12"
        // the text from close + 2 is "S 1 12", giving state S, parent 1 and group 12. Text without
        // a ')' is skipped.
        auto stat = test_support::first_line(test_support::proc_file(entry.path() / "stat"));
        auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 > stat.size())
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        long ppid, pgrp;
        rest >> state >> ppid >> pgrp;
        if (pgrp == group && state != 'Z' && state != 'X')
            ++count;
    }
    return count;
}

// Live processes whose command line is exactly `cmdline` (NUL-separated), from /proc.
int live_with_command(std::string const& cmdline)
{
    int count = 0;
    for (auto const& entry : fs::directory_iterator("/proc")) {
        if (test_support::proc_file(entry.path() / "cmdline") != cmdline)
            continue;
        // The state letter stands two characters after the last ')', as in live_in_group. A zombie
        // has already ended and waits just to be reaped, so it does not count as live.
        auto stat = test_support::first_line(test_support::proc_file(entry.path() / "stat"));
        auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z')
            ++count;
    }
    return count;
}

int velquin_threads()
{
    return test_support::threads_named("velquin");
}

// The runtime's threads end soon after its last holder lets go; a release that happened on one of
// its own workers hands the joining to another thread, so the count can lag for a moment.
bool no_velquin_threads_soon()
{
    // 200 tries with 10 ms between them give the threads about two seconds to end before the
    // answer is false.
    for (int i = 0; i < 200; ++i) {
        if (velquin_threads() == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Takes the options by value, so a test that passes `o` keeps its own copy. Later reads such as
// `o.cli->string()`, and reusing `o` for another start, depend on that.
std::expected<velquin::blocking::Server, Error> start(ServerOptions o)
{
    return velquin::blocking::Server::start(std::move(o));
}

}

TEST(Launcher, StartsTheEngineWithItsArgumentsEnvironmentAndToken)
{
    TempDir dir;
    EnvGuard env;
    env.set("DROP_ME", "inherited");
    ServerOptions o;
    // The script writes both files before it announces itself, so they are complete once start
    // returns. `${DROP_ME-unset}` prints "unset" only if the variable is absent, which tells a
    // removed variable from an empty one. `exec` turns the shell into the sleep, so the group
    // holds one process rather than two.
    o.cli = shell_engine(dir, "engine",
        "echo \"$@\" > \"$(dirname \"$0\")/args\"\n"
        "echo \"$VELQUIN_SERVER_TOKEN|$VELQUIN_CONFIG_CONTENT|${DROP_ME-unset}|$KEEP\" > \"$(dirname "
        "\"$0\")/env\"\n"
        "echo starting; echo noise >&2\n"
        "echo 'velquin server listening on http://127.0.0.1:4096 (ready)'\n"
        "exec sleep 30");
    // This differs from the announced port 4096 on purpose: the expected base URL shows that the
    // address comes from the engine's line, not from the option.
    o.port = 4321;
    // The log level is expected as a command line flag as well as in the config text, and 3.0 must
    // keep its decimal point on the way through.
    o.config = base::json::parse(R"({"logLevel":"debug","n":3.0})").value();
    // A nullopt removes an inherited variable and a string sets one. The token is the exception:
    // the value given here loses to the one the launcher made, as the check of the `env` file
    // shows.
    o.environment
        = { { "DROP_ME", std::nullopt }, { "KEEP", "k" }, { "VELQUIN_SERVER_TOKEN", "overridden" } };
    auto started = start(o);
    ASSERT_TRUE(started.has_value()) << started.error().display();
    auto& server = started->server;
    EXPECT_EQ(server.base_url(), "http://127.0.0.1:4096");
    EXPECT_EQ(server.token().size(), 64u);
    EXPECT_EQ(server.token().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(dir.read("args"), "serve --hostname=127.0.0.1 --port=4321 --log-level=debug\n");
    EXPECT_EQ(dir.read("env"), server.token() + R"(|{"logLevel":"debug","n":3.0}|unset|k)" + "\n");
    // Copied out now, because the assignment below destroys the server and leaves the `server`
    // reference dangling.
    pid_t pid = *server.pid();
    EXPECT_EQ(live_in_group(pid), 1);
    // Storing an error in `started` destroys the server it held. The group must be empty as soon
    // as the assignment returns, so the destructor has to stop the engine before it finishes.
    started = std::unexpected(Error { Error::Request { "released" } });
    EXPECT_EQ(live_in_group(pid), 0);
    EXPECT_TRUE(no_velquin_threads_soon());
}

TEST(Launcher, FailedStartsSayWhatHappenedAndLeaveNothingRunning)
{
    TempDir dir;
    std::string many;
    for (int i = 1; i <= 250; ++i)
        many += "echo line" + std::to_string(i) + "\n";
    // The script prints 250 lines and the error is expected to quote the last 200, which are
    // line51 to line250, joined by newlines with none in front of the first.
    std::string last200;
    for (int i = 51; i <= 250; ++i)
        last200 += (i > 51 ? "\n" : "") + std::string("line") + std::to_string(i);
    struct Case {
        char const* name;
        std::string script;
        std::string display;
    };
    // The two cases that never get an address across cover near misses. A leading space or the
    // stderr stream keeps a line from counting as the announcement. With a background sleep the
    // shell exits at once, but the sleep still holds stdout open, so the start ends by timeout and
    // not as an early exit. The 37 second sleep gives the final check a command line to look for.
    Case const cases[] = {
        { "exits early", many + "exit 1",
            "` serve` exited (exit status: 1) before it was listening\nserver output:\n" + last200 },
        { "bad address", "echo 'velquin server listening at 127.0.0.1'; exec sleep 37",
            "cannot read the server's address from \"velquin server listening at 127.0.0.1\"" },
        { "other scheme", "echo 'velquin server listening on ftp://x'; exec sleep 37",
            "cannot read the server's address from \"velquin server listening on ftp://x\"" },
        { "not this machine", "echo 'velquin server listening on http://203.0.113.5:4096'; exec sleep 37",
            "the engine announced \"http://203.0.113.5:4096\", which is not a loopback address; it is not "
            "used" },
        { "never announces",
            "echo ' velquin server listening on http://x:1'; echo 'velquin server listening on http://x:1' "
            ">&2; exec sleep 37",
            "` serve` did not say where it is listening within 300ms\nserver output:\n" },
        { "a grandchild holds the pipe", "sleep 37 & exit 0",
            "` serve` did not say where it is listening within 300ms" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions o;
        o.cli = shell_engine(dir, "engine", c.script);
        o.timeout = 300ms;
        auto t0 = std::chrono::steady_clock::now();
        auto started = start(o);
        ASSERT_FALSE(started.has_value());
        auto text = started.error().display();
        auto bin = o.cli->string();
        // A leading backtick in `display` marks a message that opens with the engine's path, which
        // changes with the temporary folder. The path is checked here and the rest is searched for
        // without the backtick, so "` serve` exited" is looked up as " serve` exited".
        if (c.display.starts_with("`")) {
            EXPECT_TRUE(text.starts_with("`" + bin)) << text;
        }
        EXPECT_NE(text.find(c.display.starts_with("`") ? c.display.substr(1) : c.display), std::string::npos)
            << text;
        // Three seconds is far above the 300 ms timeout and far below the 37 second sleeps, so a
        // start that waited for a sleep to end would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
        EXPECT_TRUE(no_velquin_threads_soon());
    }
    // Nothing of those engines is left: each group got SIGKILL.
    std::this_thread::sleep_for(50ms);
    // The length is given because a plain C string would stop at the first NUL: "sleep" and its
    // NUL are 6 bytes, "37" and its NUL are 3, together 9. The literal is split because "\037" in
    // one piece would be read as a single octal escape.
    EXPECT_EQ(live_with_command(std::string("sleep\0"
                                            "37\0",
                  9)),
        0)
        << "a sleep survived its engine";
}

TEST(Launcher, StoppingAsksPolitelyFirst)
{
    TempDir dir;
    ServerOptions o;
    // The trap is set before the announcement, so a TERM sent after start returns cannot arrive
    // too early for it. A shell runs a trap once its foreground command ends, hence the loop of
    // very short sleeps instead of one long one.
    o.cli = shell_engine(dir, "engine",
        "trap 'echo term > \"$(dirname \"$0\")/got\"; exit 0' TERM\n"
        "echo 'velquin server listening on http://127.0.0.1:1'\n"
        "while :; do sleep 0.01; done");
    auto started = start(o);
    ASSERT_TRUE(started.has_value()) << started.error().display();
    pid_t pid = *started->server.pid();
    // The engine has up to 3 seconds to end by itself. The file `got` proves that TERM came first,
    // because SIGKILL cannot be trapped and would have left no file.
    started->server.stop_now(3s);
    EXPECT_EQ(dir.read("got"), "term\n");
    EXPECT_EQ(live_in_group(pid), 0);
    started->server.stop_now(3s); // a second stop does nothing
    EXPECT_EQ(started->server.pid(), std::nullopt);
}

TEST(Launcher, AnEngineThatEndsByItselfIsSeenAndThenReaped)
{
    struct Case {
        char const* tail; // what the engine does once it has announced
        int kill; // a signal the test sends, or 0
        char const* told;
    };
    Case const cases[] = {
        { "exit 3", 0, "exit status: 3" },
        { "exec sleep 30", SIGKILL, "signal: 9 (SIGKILL)" },
    };
    for (auto const& c : cases) {
        TempDir dir;
        ServerOptions o;
        o.cli = shell_engine(
            dir, "engine", std::string("echo 'velquin server listening on http://127.0.0.1:1'\n") + c.tail);
        auto started = start(o);
        ASSERT_TRUE(started.has_value()) << started.error().display();
        pid_t pid = *started->server.pid();
        // Zero stands for an engine that exits by itself, so no signal is sent in that case.
        if (c.kill)
            ::kill(pid, c.kill);
        // Waits for the end and reports the status but leaves the zombie in place. That is why
        // /proc still lists the pid afterwards, and why the pid cannot be reused before stop_now
        // reaps it.
        auto status = velquin::server::wait_ended(pid);
        ASSERT_TRUE(status) << c.told;
        EXPECT_EQ(velquin::server::describe_wait_status(*status), c.told);
        // Seen, not reaped: the owner's stop reaps it.
        EXPECT_TRUE(fs::exists("/proc/" + std::to_string(pid)));
        started->server.stop_now(0s);
        EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "no zombie is left";
        EXPECT_EQ(velquin::server::wait_ended(pid), std::nullopt) << "no longer a child";
    }
}

TEST(Launcher, ChoosingTheExecutable)
{
    TempDir dir;
    EnvGuard env;
    auto tool = shell_engine(dir, "bin/velquin", "exit 0");
    fs::create_directories(dir.path() / "empty");
    using velquin::server::find_cli;

    // With no PATH at all there is no folder to look in, so the error lists no searched paths.
    env.set("PATH", std::nullopt);
    auto none = find_cli(fs::path("velquin"));
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(std::get<ServerError::NotFound>(none.error().value).searched.empty());

    // Relative and empty PATH entries are never searched.
    env.set("PATH", "bin::" + (dir.path() / "empty").string() + ":" + (dir.path() / "bin").string());
    EXPECT_EQ(find_cli(fs::path("velquin")), tool);
    // A folder named twice is searched, and listed, once.
    env.set("PATH", "bin:" + (dir.path() / "empty").string() + ":" + (dir.path() / "empty").string() + "/");
    // The trailing slash does not make the second entry a different folder, and the relative "bin"
    // is left out of the list, so three entries give one searched path.
    auto missing = find_cli(fs::path("velquin"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(std::get<ServerError::NotFound>(missing.error().value).searched,
        std::vector<fs::path> { dir.path() / "empty" / "velquin" });

    // A name with a folder part is returned unchanged and is not looked up in PATH. This test
    // creates no such file, so existence is not checked at this point; a missing program shows up
    // when it is started, as the next case does.
    EXPECT_EQ(find_cli(fs::path("rel/velquin")), fs::path("rel/velquin"));
    ServerOptions o;
    o.cli = dir.path() / "no-such-engine";
    auto spawn = start(o);
    ASSERT_FALSE(spawn.has_value());
    EXPECT_EQ(spawn.error().display(), "cannot start " + o.cli->string() + ": No such file or directory");

    o.cli = tool;
    // A string in place of a parsed JSON value makes the start fail, and the string becomes the
    // reason after "config:".
    o.config = std::string("not JSON-able");
    auto config = start(o);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().display(), "cannot start " + tool.string() + ": config: not JSON-able");

    // Without a home folder the engine cannot be installed, and without PATH no CLI can be found.
    // The message has to name both reasons, and its list of searched places is empty.
    env.set("HOME", std::nullopt);
    env.set("USERPROFILE", std::nullopt);
    env.set("PATH", std::nullopt);
    auto nothing = start(ServerOptions {});
    ASSERT_FALSE(nothing.has_value());
    EXPECT_EQ(nothing.error().display(),
        "cannot install the velquin engine: there is no home folder (HOME or USERPROFILE) "
        "to keep it in; and there is no velquin CLI (looked in: )");
    EXPECT_TRUE(no_velquin_threads_soon());

    // The installed tool under the home folder, when no engine is installed.
    env.set("HOME", dir.path().string());
    shell_engine(
        dir, ".velquin/bin/velquin", "echo 'velquin server listening on http://127.0.0.1:7'; exec sleep 30");
    // PATH is still unset here, so HOME is what leads to the tool.
    auto installed = start(ServerOptions {});
    ASSERT_TRUE(installed.has_value()) << installed.error().display();
    EXPECT_EQ(installed->server.bin(), dir.path() / ".velquin" / "bin" / "velquin");
}

TEST(Launcher, SmallPieces)
{
    using velquin::server::listening_url;
    struct Case {
        char const* line;
        std::optional<std::string> url;
    };
    // Several spaces may stand before the address, and it ends at the next space. Only the first
    // word after "on" is considered, so an ftp address is not passed over in favour of a later
    // http one.
    Case const cases[] = {
        { "velquin server listening on http://127.0.0.1:4096", "http://127.0.0.1:4096" },
        { "velquin server listening on  https://h:1/x  now", "https://h:1/x" },
        { "velquin server listening on", std::nullopt },
        { "velquin server listening at http://x", std::nullopt },
        { "velquin server listening on ftp://x on http://y", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(listening_url(c.line), c.url);
    }
    velquin::server::Output out;
    EXPECT_EQ(out.joined(), "");
    // Pushing 0 to 204 makes 205 lines; 200 are kept, so the five oldest, 0 to 4, are gone and the
    // text begins with 5.
    for (int i = 0; i < 205; ++i)
        out.push(std::to_string(i));
    auto joined = out.joined();
    EXPECT_TRUE(joined.starts_with("5\n6\n")) << joined.substr(0, 10);
    EXPECT_TRUE(joined.ends_with("\n204"));
    EXPECT_NE(*velquin::server::random_token(), *velquin::server::random_token());
}
