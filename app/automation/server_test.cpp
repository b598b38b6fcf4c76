/*
 * Drives the automation socket end to end: a real listener and accept loop on a temporary path,
 * real client connections, and a fake in place of the UI thread. Tests connect Clients to a
 * Server's path, write raw request bytes and compare the reply lines. The accept loops run on
 * detached threads, and connection threads of earlier tests may still be ending, so tests that
 * count threads allow for that.
 */
#include <app/automation/server.hpp>

#include <base/json/value.hpp>

#include <tests/support/desktop.hpp>
#include <tests/support/json.hpp>
#include <tests/support/line_socket.hpp>
#include <tests/support/proc.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using base::json::Value;

using test_support::json;

// The UI thread's side, answered at once on the connection's own thread: each snapshot
// request bumps "count"; the action "echo" answers its args, "hang" never answers; the window
// request answers a toast of none.
struct FakeUi : automation::UiLink {
    // Connection threads call the fake at the same time as each other and as the test changes it,
    // so the fields below are touched under this lock.
    std::mutex mutex;
    Value snapshot = nullptr;
    int count = 0;
    bool closing = false;
    // Keeping the sender keeps the channel open, so the request runs into its time limit instead
    // of ending when the sender is destroyed.
    std::vector<base::Sender<Value>> hung;
    std::vector<a11y::ElementInfo> controls;

    bool ask_snapshot(base::Sender<std::monostate> done) override
    {
        std::lock_guard lock(mutex);
        if (closing)
            return false;
        ++count;
        // The count is raised before it is written, so the first fresh snapshot shows 1.
        snapshot = json(R"({"count":)" + std::to_string(count) + R"(,"keepAwake":true})");
        done.send({});
        return true;
    }
    bool run_action(std::string const& name, Value const& args, base::Sender<Value> reply) override
    {
        std::lock_guard lock(mutex);
        if (closing)
            return false;
        if (name == "hang") {
            hung.push_back(std::move(reply));
            return true;
        }
        base::json::Object o;
        o.emplace("ok", name == "echo");
        o.emplace("args", args);
        reply.send(std::move(o));
        return true;
    }
    void with_snapshot(std::function<void(Value const&)> const& look) override
    {
        std::lock_guard lock(mutex);
        look(snapshot);
    }
    std::vector<a11y::ElementInfo> elements() override
    {
        std::lock_guard lock(mutex);
        return controls;
    }
    bool window(base::Sender<Value> reply) override
    {
        reply.send(json(R"({"ok":true,"window":{"toast":null}})"));
        return true;
    }
};

using test_support::TempDir;

// Replies as lines; "<closed>" once the server closed the connection.
struct Client : test_support::LineSocket {
    using LineSocket::LineSocket;
    // A fatal assertion in a helper only returns from the helper; the test carries on and fails at
    // the end.
    void send(std::string_view bytes) { ASSERT_TRUE(LineSocket::send(bytes)); }
    std::string line() { return LineSocket::line().value_or("<closed>"); }
};

// Binds in the constructor, so a client can connect as soon as the object exists, even before the
// accept loop runs: the kernel queues the connection. The listener belongs to the detached thread
// and is not closed with this object; the fake is shared with it for the same reason.
struct Server {
    TempDir dir;
    fs::path path = dir.path() / "auto.sock";
    std::shared_ptr<FakeUi> ui = std::make_shared<FakeUi>();
    Server(automation::unix_::Limits limits = {})
    {
        auto listener = automation::Listener::bind(path.string());
        if (!listener)
            ADD_FAILURE() << listener.error().text();
        std::thread(automation::serve_automation, std::move(*listener), ui, limits).detach();
    }
};

TEST(AutomationSocket, FramesRequestsAndRepliesInOrder)
{
    Server server;
    Client c(server.path);
    ASSERT_TRUE(c.connected());
    struct Case {
        std::string sent;
        std::vector<std::string> replies;
    };
    // Longer than the 8192-byte read buffer, so this line reaches the reader in several pieces.
    std::string const long_args(20000, 'x');
    // The cases share one connection and one fake, so their order matters. "state" takes the first
    // snapshot, count 1; the "wait" for 4 then asks for 2, 3 and 4 and matches in its third round.
    // An incomplete "[1," spoils only its own line, and a number 1 does not equal true.
    Case const cases[] = {
        { "{\"cmd\":\"ping\"}\n", { R"({"ok":true,"version":"0.1.3"})" } },
        { "{\"cmd\":\"ping\"}\r\n", { R"({"ok":true,"version":"0.1.3"})" } },
        { "{}\n{\"cmd\":\"Ping\"}\n[1]\n",
            { R"({"ok":false,"error":"unknown cmd: "})", R"({"ok":false,"error":"unknown cmd: Ping"})",
                R"({"ok":false,"error":"unknown cmd: "})" } },
        { "\n", { R"({"ok":false,"error":"bad request: EOF while parsing a value at line 1 column 0"})" } },
        { "[1,\n{\"cmd\":\"ping\"}\n", { "bad request", R"({"ok":true,"version":"0.1.3"})" } },
        { "{\"cmd\":\"action\",\"name\":\"echo\",\"args\":\"" + long_args + "\"}\n",
            { R"({"ok":true,"args":")" + long_args + "\"}" } },
        { "{\"cmd\":\"action\",\"name\":\"nope\"}\n", { R"({"ok":false,"args":null})" } },
        { "{\"cmd\":\"state\"}\n", { R"({"ok":true,"state":{"count":1,"keepAwake":true}})" } },
        { "{\"cmd\":\"wait\",\"path\":\"/count\",\"equals\":4}\n", { R"({"ok":true})" } },
        { "{\"cmd\":\"wait\",\"path\":\"/nowhere\",\"timeoutMs\":0}\n",
            { R"({"ok":false,"error":"timeout"})" } },
        { "{\"cmd\":\"wait\",\"path\":\"/keepAwake\",\"equals\":1,\"timeoutMs\":0}\n",
            { R"({"ok":false,"error":"timeout"})" } },
        { "{\"cmd\":\"elements\"}\n", { R"({"ok":true,"elements":[]})" } },
        { "{\"cmd\":\"window\"}\n", { R"({"ok":true,"window":{"toast":null}})" } },
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.sent.substr(0, 80));
        c.send(k.sent);
        for (auto const& want : k.replies) {
            auto got = c.line();
            if (want == "bad request")
                EXPECT_TRUE(got.starts_with(R"({"ok":false,"error":"bad request: )")) << got;
            else
                EXPECT_EQ(got, want);
        }
    }
}

TEST(AutomationSocket, ClosesOnBytesThatAreNotUtf8AndAnswersALastUnendedLine)
{
    Server server;
    {
        Client c(server.path);
        // The byte 0xff cannot occur in UTF-8. The second line closes the connection without a
        // reply, and the ping after it is not answered.
        c.send("{\"cmd\":\"ping\"}\n{\"cmd\":\"\xff\"}\n{\"cmd\":\"ping\"}\n");
        EXPECT_EQ(c.line(), R"({"ok":true,"version":"0.1.3"})");
        EXPECT_EQ(c.line(), "<closed>");
    }
    {
        Client c(server.path);
        // Without a "\n" the server handles this line only when the shutdown ends its read side.
        c.send("{\"cmd\":\"ping\"}");
        ::shutdown(c.fd(), SHUT_WR);
        EXPECT_EQ(c.line(), R"({"ok":true,"version":"0.1.3"})");
        EXPECT_EQ(c.line(), "<closed>");
    }
}

TEST(AutomationSocket, AnswersALineBeyondTheCapAsABadRequest)
{
    Server server;
    Client c(server.path);
    std::string huge
        = "{\"cmd\":\"action\",\"name\":\"echo\",\"args\":\"" + std::string((16 << 20) + 10, 'y') + "\"}\n";
    // Sent from another thread so the reply can be read while the bytes are still going out; it
    // comes when the cap is passed, before the line's end.
    std::thread writer([&] { c.send(huge + "{\"cmd\":\"ping\"}\n"); });
    EXPECT_EQ(c.line(), R"({"ok":false,"error":"bad request: the line is longer than 16 MiB"})");
    EXPECT_EQ(c.line(), R"({"ok":true,"version":"0.1.3"})");
    writer.join();
}

TEST(AutomationSocket, ServesConnectionsIndependently)
{
    Server server(automation::unix_::Limits { std::chrono::milliseconds(300), std::chrono::milliseconds(5) });
    Client slow(server.path);
    Client a(server.path);
    Client b(server.path);
    slow.send("{\"cmd\":\"action\",\"name\":\"hang\"}\n");
    a.send("{\"cmd\":\"action\",\"name\":\"echo\",\"args\":1}\n");
    b.send("{\"cmd\":\"action\",\"name\":\"echo\",\"args\":2}\n");
    a.send("{\"cmd\":\"action\",\"name\":\"echo\",\"args\":3}\n");
    // Reading b first shows that its answer depends on neither the hanging connection nor a's.
    // Within a, the replies must keep the order of the requests.
    EXPECT_EQ(b.line(), R"({"ok":true,"args":2})");
    EXPECT_EQ(a.line(), R"({"ok":true,"args":1})");
    EXPECT_EQ(a.line(), R"({"ok":true,"args":3})");
    EXPECT_EQ(slow.line(), R"({"ok":false,"error":"timeout"})");

    {
        std::lock_guard lock(server.ui->mutex);
        server.ui->closing = true;
        server.ui->controls = { { "composer", "input", "Describe a task", { 1, 2, 3, 4 } } };
    }
    a.send("{\"cmd\":\"action\",\"name\":\"echo\"}\n{\"cmd\":\"state\"}\n{\"cmd\":\"elements\"}\n");
    EXPECT_EQ(a.line(), R"({"ok":false,"error":"app is closing"})");
    EXPECT_EQ(a.line(), R"({"ok":true,"state":null})"); // the last snapshot: none was ever taken
    EXPECT_EQ(a.line(),
        R"({"ok":true,"elements":[{"id":"composer","role":"input","text":"Describe a task","bounds":[1.0,2.0,3.0,4.0]}]})");
}

// The resident memory of this process, in bytes.
std::size_t rss()
{
    auto status = test_support::proc_file("/proc/self/status");
    auto at = status.find("VmRSS:");
    if (at == std::string::npos)
        return 0;
    // Skips the six characters of the label; stoull passes over the blanks and stops at the unit.
    // The value is in kB: 2048 gives 2097152 bytes.
    return std::size_t(std::stoull(status.substr(at + 6))) * 1024;
}

TEST(AutomationSocket, GivesBackTheMemoryOfLargeRequestsOnceAnswered)
{
    Server server;
    // One request first, so what the first connection sets up counts in the baseline.
    Client warm(server.path);
    warm.send("{\"cmd\":\"ping\"}\n");
    EXPECT_EQ(warm.line(), R"({"ok":true,"version":"0.1.3"})");
    auto before = rss();
    // Twenty lines of nearly 16 MiB at once, from one buffer of the test's own that is
    // unmapped before memory is looked at again.
    std::size_t const size = (std::size_t(16) << 20) - 64;
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* bytes = static_cast<char*>(map);
    std::string_view head = "{\"cmd\":\"ping\",\"pad\":\"";
    std::memcpy(bytes, head.data(), head.size());
    std::memset(bytes + head.size(), 'p', size - head.size() - 3);
    std::memcpy(bytes + size - 3, "\"}\n", 3);
    // Sized before the threads start: each writes its own element, and the vector never
    // reallocates under them.
    std::vector<std::string> replies(20);
    {
        std::vector<std::thread> clients;
        for (int i = 0; i < 20; ++i)
            clients.emplace_back([&, i] {
                Client c(server.path);
                c.send(std::string_view(bytes, size));
                replies[std::size_t(i)] = c.line();
            });
        // The clients read the mapping, so it may only be unmapped after they have ended.
        for (auto& t : clients)
            t.join();
    }
    ::munmap(map, size);
    for (auto const& r : replies)
        EXPECT_EQ(r, R"({"ok":true,"version":"0.1.3"})");
#ifndef __SANITIZE_ADDRESS__
    // Under the address sanitizer freed blocks wait in its quarantine, so what the process holds
    // says nothing of what it gave back.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t now = rss();
    // The reply goes out before the server frees the line, so the drop comes a little later. The
    // lines total about 320 MiB; 64 MiB is the slack allowed.
    while (now > before + (std::size_t(64) << 20) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = rss();
    }
    EXPECT_LE(now, before + (std::size_t(64) << 20))
        << "before " << (before >> 20) << " MiB, now " << (now >> 20) << " MiB";
#endif
}

// Waits up to 20 s for the count of connection threads to become `want`.
bool connection_threads_reach(int want)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // serve_automation_client gives its thread this name; the accept loop does not, so only
    // connections are counted.
    while (test_support::threads_named("automation") != want) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(AutomationSocket, AWaitWhoseClientWentAwayEnds)
{
    // More connections at once than the window's bound allows.
    automation::unix_::Limits limits;
    // The default of 64 would refuse most of the 200 clients below.
    limits.connections = 256;
    Server server(limits);
    // Connections of earlier tests end once their clients have closed.
    ASSERT_TRUE(connection_threads_reach(0)) << test_support::threads_named("automation");
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 200; ++i) {
            clients.push_back(std::make_unique<Client>(server.path));
            // Ten minutes, far beyond the 20 s allowed, so only noticing the closed clients can
            // end these waits in time. The block's end closes them all.
            clients.back()->send("{\"cmd\":\"wait\",\"path\":\"/nowhere\",\"timeoutMs\":600000}\n");
        }
        ASSERT_TRUE(connection_threads_reach(200)) << test_support::threads_named("automation");
    }
    EXPECT_TRUE(connection_threads_reach(0)) << test_support::threads_named("automation") << " still waiting";

    // A client that only shut down its writing side still reads the answer.
    Client c(server.path);
    // Without a "\n" the request starts only at the shutdown; keepAwake is true in the first
    // snapshot, so it matches at once.
    c.send("{\"cmd\":\"wait\",\"path\":\"/keepAwake\",\"equals\":true}");
    ::shutdown(c.fd(), SHUT_WR);
    EXPECT_EQ(c.line(), R"({"ok":true})");
}

TEST(AutomationSocket, AWaitLastsNoLongerThanTheLimit)
{
    automation::unix_::Limits limits;
    limits.wait_poll = std::chrono::milliseconds(5);
    limits.longest_wait = std::chrono::milliseconds(50);
    Server server(limits);
    Client c(server.path);
    // Whether a value is cut to 50 ms or not accepted as a count and replaced by the 5000 ms
    // fallback, the wait must end with a timeout.
    for (std::string_view timeout :
        { "1099511627776", "9223372036854775807", "18446744073709551615", "1e300" }) {
        SCOPED_TRACE(timeout);
        c.send(R"({"cmd":"wait","path":"/nowhere","timeoutMs":)" + std::string(timeout) + "}\n");
        EXPECT_EQ(c.line(), R"({"ok":false,"error":"timeout"})");
    }
}

TEST(AutomationSocket, BindsPrivatelyAndOnlyReplacesItsOwnSocket)
{
    TempDir dir;
    auto path = (dir.path() / "auto.sock").string();
    {
        // Closing a listener leaves its file in place, which provides the stale socket for the
        // next bind.
        auto first = automation::Listener::bind(path);
        ASSERT_TRUE(first.has_value()) << first.error().text();
        struct stat st { };
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // Sockets start from 0777, and the 0177 umask leaves 0600.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // The stale socket of an earlier run is replaced.
    auto again = automation::Listener::bind(path);
    ASSERT_TRUE(again.has_value()) << again.error().text();

    // A file that is not a socket stays where it is.
    auto plain = (dir.path() / "plain").string();
    {
        std::FILE* f = std::fopen(plain.c_str(), "w");
        std::fputs("keep me", f);
        std::fclose(f);
    }
    auto refused = automation::Listener::bind(plain);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "something that is not a socket is in the way");
    // "keep me" is 7 bytes, so the file was neither removed nor emptied.
    EXPECT_EQ(fs::file_size(plain), 7u);
}

TEST(AutomationSocket, ClosesPeersOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    Server server;
    ::chmod(server.dir.path().c_str(), 0711);
    ::chmod(server.path.c_str(), 0666);
    // The chmods let the other user reach the socket, so that what is tested is the server's check
    // of the peer's uid and not the file's mode.
    pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first: after setuid the process no longer has the right to change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        test_support::LineSocket peer(server.path);
        int fd = peer.fd();
        if (fd < 0)
            ::_exit(3);
        char const ping[] = "{\"cmd\":\"ping\"}\n";
        (void)::send(fd, ping, sizeof ping - 1, MSG_NOSIGNAL);
        // End of stream or an error means the server closed without answering; a byte means it
        // answered. _exit keeps the child from running the parent's exit handlers and destructors.
        char c;
        ::_exit(::recv(fd, &c, 1, 0) <= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: setuid, 3: connect";
    // This user is still served.
    Client c(server.path);
    c.send("{\"cmd\":\"ping\"}\n");
    EXPECT_EQ(c.line(), R"({"ok":true,"version":"0.1.3"})");
}

}

// Connections beyond the bound are answered with a line that says why and closed at once, so
// that clients left open never take the threads and descriptors the window needs; a connection
// closed makes room for the next.
TEST(AutomationSocket, BoundsTheConnectionsItServesAndRefusesTheRestClearly)
{
    automation::unix_::Limits limits;
    limits.connections = 4;
    Server server(limits);
    // A refused connection may be closed before the ping is written.
    auto served = [&](Client& c) {
        // The base class's send reports failure as a value; Client's own would fail the test.
        return c.LineSocket::send("{\"cmd\":\"ping\"}\n") && c.line().starts_with(R"({"ok":true,"version":)");
    };
    std::vector<std::unique_ptr<Client>> open;
    for (int i = 0; i < 4; ++i) {
        open.push_back(std::make_unique<Client>(server.path));
        // A served ping proves that this connection is counted before the next one arrives.
        ASSERT_TRUE(served(*open.back())) << i;
    }
    int threads = test_support::threads_named("automation");
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        Client extra(server.path);
        ASSERT_EQ(extra.line(),
            R"({"ok":false,"error":"too many automation connections (4 open); close one and try again"})");
        ASSERT_EQ(extra.line(), "<closed>");
    }
    EXPECT_LE(test_support::threads_named("automation"), threads) << "no thread for a refused one";

    open.erase(open.begin());
    // The place is freed when the server's thread ends, a moment after the close, so new clients
    // try until one is served.
    EXPECT_TRUE(test_support::until([&] {
        Client next(server.path);
        return served(next);
    }));
}
