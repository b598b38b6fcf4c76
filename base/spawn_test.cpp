/*
 * Runs real programs to check what a child receives and what its parent gets back: streams,
 * folder, environment, group, session, signals and start errors. Many tests run a short shell
 * script through the capturing call and compare its output; others start a child directly and wait
 * for it themselves. Settings available on both ways of starting a child are tried on each where
 * they could differ. The last test covers the path of the running executable.
 */
#include <base/program.hpp>
#include <base/spawn.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::expected<base::Finished, int> sh(std::string const& script, base::SpawnOptions options = {})
{
    return base::run_captured("/bin/sh", { "sh", "-c", script }, std::move(options));
}

// A child ended by a signal gives -1, which no exit code can equal.
int exit_code(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Spawn, CapturesBothStreamsInFullAndTheExitStatus)
{
    // More than a pipe holds on each stream, written alternately: neither may block the other.
    auto ran = sh("i=0; while [ $i -lt 6000 ]; do echo out-line-$i; echo err-line-$i >&2; i=$((i+1)); done;"
                  "read x; echo \"in:$x\"; exit 3");
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(exit_code(ran->status), 3);
    EXPECT_TRUE(ran->out.starts_with("out-line-0\n"));
    // The script's `read` meets the end of the null device at once, so `x` is empty and the last
    // line is a bare `in:`.
    EXPECT_TRUE(ran->out.ends_with("out-line-5999\nin:\n")) << "standard input is empty";
    EXPECT_TRUE(ran->err.ends_with("err-line-5999\n"));
    // Proves the test wrote enough: 6000 lines of 11 to 14 bytes come to 82890, more than the
    // 65536 a Linux pipe holds by default.
    EXPECT_GT(ran->err.size(), 65536u);
}

// A stream past what is kept is read to its end, so the child finishes, and only the start is
// kept, with one byte more that tells it was longer.
TEST(Spawn, KeepsOnlyTheStartOfALongStream)
{
    base::SpawnOptions options;
    options.keep = 10;
    auto ran = sh("head -c 3000000 /dev/zero | tr '\\0' o; printf short >&2", options);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(exit_code(ran->status), 0);
    // 10 bytes kept and one more as the sign of a longer stream. The short stream beside it comes
    // back whole.
    EXPECT_EQ(ran->out, std::string(11, 'o'));
    EXPECT_EQ(ran->err, "short");
}

TEST(Spawn, StartsInTheFolderWithTheEnvironmentAsked)
{
    auto folder = std::filesystem::temp_directory_path().string();
    auto ran = sh("pwd; echo \"[$ONLY]\"; echo \"[$HOME]\"",
        { .folder = folder, .environment = std::vector<std::string> { "ONLY=here" } });
    ASSERT_TRUE(ran.has_value()) << ran.error();
    // The given environment replaces ours, so HOME is unset in the child. The folder is compared
    // in canonical form because `pwd`, with no PWD handed down, prints the path without links.
    EXPECT_EQ(ran->out, std::filesystem::canonical(folder).string() + "\n[here]\n[]\n");
}

TEST(Spawn, ReportsAProgramThatCannotStart)
{
    struct Case {
        char const* name;
        std::vector<std::string> argv;
        base::SpawnOptions options;
        int error;
    };
    // The same failures are tried with and without die_with_parent, since one way gets the error
    // from posix_spawn and the other through the report pipe. For the missing folder the program
    // does exist, so ENOENT can only come from changing the folder.
    Case const cases[] = {
        { "missing path", { "/nonexistent/program" }, {}, ENOENT },
        { "missing on PATH", { "no-such-program-anywhere" }, { .search_path = true }, ENOENT },
        { "empty argument vector", {}, {}, EINVAL },
        { "missing folder", { "/bin/true" }, { .folder = "/nonexistent/folder" }, ENOENT },
        { "missing path, to die with us", { "/nonexistent/program" }, { .die_with_parent = true }, ENOENT },
        { "missing on PATH, to die with us", { "no-such-program-anywhere" },
            { .search_path = true, .die_with_parent = true }, ENOENT },
        { "missing folder, to die with us", { "/bin/true" },
            { .die_with_parent = true, .folder = "/nonexistent/folder" }, ENOENT },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto pid = base::spawn(c.argv, c.options);
        ASSERT_FALSE(pid.has_value());
        EXPECT_EQ(pid.error(), c.error);
    }
    // A failed start also passes through the capturing call as an error, not as a finished child
    // with empty output.
    auto ran = base::run_captured("/nonexistent/program", { "program" });
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(), ENOENT);
}

// The group, session and signal settings as the child itself sees them; no shell in between,
// since a shell sets its own signal mask.
TEST(Spawn, GivesTheChildItsOwnGroupSessionAndSignalsWhereAsked)
{
    // grep reads /proc/self/status, where self is grep, so the lines describe the started child
    // directly.
    auto report = [](base::SpawnOptions options) {
        options.search_path = true;
        return base::run_captured("grep",
            { "grep", "-E", "^(NSpgid|NSsid|SigBlk|SigIgn):", "/proc/self/status" }, std::move(options));
    };
    // What a child would inherit: a blocked signal and an ignored one.
    sigset_t block, before;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    // A child takes its mask from the thread that starts it, so blocking the signal in this thread
    // is enough.
    pthread_sigmask(SIG_BLOCK, &block, &before);
    struct sigaction ignore {
    }, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previous);

    auto plain = report({});
    auto set = report({ .own_group = true, .reset_signals = true });
    auto forked = report({ .own_group = true, .die_with_parent = true, .reset_signals = true });
    auto session = report({ .own_session = true });

    // Restored before the first ASSERT, which returns from the test on failure and would leave the
    // changed signals to later tests.
    sigaction(SIGHUP, &previous, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(plain && set && session && forked);

    auto field = [](std::string const& out, std::string const& key, int base) {
        // The value starts after the key, a colon and a tab, hence the two added to the key's
        // length.
        auto at = out.find(key + ":\t");
        EXPECT_NE(at, std::string::npos) << key << " in " << out;
        return at == std::string::npos ? 0ul : std::stoul(out.substr(at + key.size() + 2), nullptr, base);
    };
    auto group = [&](auto const& ran) { return static_cast<pid_t>(field(ran->out, "NSpgid", 10)); };
    auto sid = [&](auto const& ran) { return static_cast<pid_t>(field(ran->out, "NSsid", 10)); };
    // The masks are hexadecimal with signal s at bit s - 1: SIGTERM is 15, so bit 14, or 4000.
    auto blocked = [&](auto const& ran, int s) { return (field(ran->out, "SigBlk", 16) >> (s - 1)) & 1; };
    auto ignored = [&](auto const& ran, int s) { return (field(ran->out, "SigIgn", 16) >> (s - 1)) & 1; };

    // With no options the child shares our group and session and inherits both signal settings,
    // which shows that the setup took effect and the later checks mean something.
    EXPECT_EQ(group(plain), ::getpgrp());
    EXPECT_EQ(sid(plain), ::getsid(0));
    EXPECT_TRUE(blocked(plain, SIGTERM)) << plain->out;
    EXPECT_TRUE(ignored(plain, SIGHUP)) << plain->out;

    // A new group leaves the session unchanged.
    EXPECT_NE(group(set), ::getpgrp());
    EXPECT_EQ(sid(set), ::getsid(0));
    EXPECT_FALSE(blocked(set, SIGTERM)) << set->out;
    EXPECT_FALSE(ignored(set, SIGHUP)) << set->out;

    EXPECT_NE(group(forked), ::getpgrp());
    EXPECT_EQ(sid(forked), ::getsid(0));
    EXPECT_FALSE(blocked(forked, SIGTERM)) << forked->out;
    EXPECT_FALSE(ignored(forked, SIGHUP)) << forked->out;

    EXPECT_NE(sid(session), ::getsid(0));
    EXPECT_EQ(group(session), sid(session)) << "a session leader leads its group";
}

TEST(Spawn, SendsOutputToTheNullDeviceOrADescriptor)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    auto pid = base::spawn("/bin/sh", { "sh", "-c", "echo quiet; echo kept >&2" },
        { .out = base::Output::null(), .err = base::Output::descriptor(fds[1]) });
    ::close(fds[1]);
    ASSERT_TRUE(pid.has_value());
    std::string got;
    char buffer[256];
    // Ends when the shell does, because our own copy of the writing end is closed by then;
    // otherwise the read would wait forever.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(exit_code(base::wait_for(*pid)), 0);
    // The line sent to standard output went to the null device, so only the other one arrives.
    EXPECT_EQ(got, "kept\n");
}

// A child asked to die with us is killed when the thread that started it ends; the others live on.
TEST(Spawn, AChildToDieWithUsEndsWithTheThreadThatStartedIt)
{
    // Both begin as errors, so a start that never happened cannot pass for a child with id 0.
    std::expected<pid_t, int> bound = std::unexpected(0), free = std::unexpected(0);
    // The starting thread has to end while the process lives on, since the kernel ties the
    // parent-death signal to that thread.
    std::thread([&] {
        bound = base::spawn("/bin/sleep", { "sleep", "60" }, { .die_with_parent = true });
        free = base::spawn("/bin/sleep", { "sleep", "60" });
    }).join();
    ASSERT_TRUE(bound.has_value() && free.has_value());
    // The sleep is far longer than the test, so a prompt end by SIGKILL comes from the thread's
    // end.
    int status = base::wait_for(*bound);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // With WNOHANG, 0 means the child exists and has not ended. It is then killed and reaped, so
    // that it does not outlive the test.
    ASSERT_EQ(::waitpid(*free, &status, WNOHANG), 0) << "still running";
    ::kill(*free, SIGKILL);
    (void)base::wait_for(*free);
}

TEST(Program, TheRunningExecutableIsThisTestBinaryWithItsLinksResolved)
{
    auto exe = base::app_exe();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_EQ(*exe, std::filesystem::canonical("/proc/self/exe"));
    EXPECT_TRUE(base::executable_file(*exe));
}

}
