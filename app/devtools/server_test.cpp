// The endpoint over real loopback sockets: its HTTP answers, the upgrade, frames both ways and
// the ends of a connection; the pieces of the request reading; the address file.

#include <app/devtools/server.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using base::json::Value;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The resident memory of this process, in bytes.
std::size_t rss()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmRSS:"))
            return std::size_t(std::stoull(line.substr(6))) * 1024;
    return 0;
}

int dial(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the peer has closed: a read that ends, within the limit.
bool closed_by_peer(int fd, int limit_ms)
{
    pollfd p { fd, POLLIN, 0 };
    if (::poll(&p, 1, limit_ms) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Everything until the peer closes (at most five seconds).
std::string read_to_end(int fd)
{
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 5000) <= 0)
            return out;
        auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return out;
        out.append(buf, std::size_t(n));
    }
}

// A frame header announcing `length` bytes in the 64-bit form, masked.
std::string announce(std::uint8_t first, std::uint64_t length)
{
    std::string h;
    h.push_back(char(first));
    h.push_back(char(0x80 | 127));
    for (int i = 7; i >= 0; --i)
        h.push_back(char((length >> (8 * i)) & 0xff));
    h += std::string("\x00\x00\x00\x00", 4);
    return h;
}

struct Endpoint : ::testing::Test {
    static inline std::optional<cdp_server::Started> started;
    static inline std::optional<MsgRx> rx;

    static void SetUpTestSuite()
    {
        auto [tx, r] = base::channel<Msg>();
        rx.emplace(std::move(r));
        started = cdp_server::start(tx);
    }

    int port() const
    {
        auto rest = started->url.substr(std::string("ws://127.0.0.1:").size());
        return std::stoi(rest.substr(0, rest.find('/')));
    }
    std::string token() const { return started->url.substr(started->url.rfind('/') + 1); }

    int connect_() const
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    }

    static void put(int fd, std::string const& s)
    {
        ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size()));
    }

    // Everything until the peer closes or `limit` passes without a byte.
    static std::string drain(int fd, int limit_ms = 3000)
    {
        std::string out;
        char buf[4096];
        for (;;) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, limit_ms) <= 0)
                return out;
            auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return out;
            out.append(buf, std::size_t(n));
        }
    }

    static std::string take(int fd, std::size_t n)
    {
        std::string out;
        char buf[4096];
        while (out.size() < n) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 3000) <= 0)
                break;
            auto got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0)
                break;
            out.append(buf, std::size_t(got));
        }
        return out;
    }

    std::string http(std::string const& request) const
    {
        int fd = connect_();
        put(fd, request);
        auto out = drain(fd);
        ::close(fd);
        return out;
    }

    static std::string body(std::string const& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

    // An upgraded connection, its 101 answer read.
    int upgrade(std::string const& path) const
    {
        int fd = connect_();
        put(fd,
            "GET " + path + " HTTP/1.1\r\nHost: x\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            auto c = take(fd, 1);
            if (c.empty())
                break;
            head += c;
        }
        EXPECT_TRUE(head.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << head;
        EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos)
            << head;
        return fd;
    }

    static std::string frame(std::uint8_t first, std::string const& payload, bool mask = true)
    {
        std::string f = cdp_server::frame_header(first, payload.size());
        if (!mask)
            return f + payload;
        f[1] = char(f[1] | 0x80);
        unsigned char key[4] = { 0x12, 0x34, 0x56, 0x78 };
        f.append(reinterpret_cast<char*>(key), 4);
        for (std::size_t i = 0; i < payload.size(); ++i)
            f.push_back(char(payload[i] ^ key[i % 4]));
        return f;
    }

    static std::optional<Msg> next_msg() { return rx->recv_for(std::chrono::seconds(5)); }
};

TEST_F(Endpoint, AnswersItsHttpRequests)
{
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->url.starts_with("ws://127.0.0.1:"));
    EXPECT_EQ(token().size(), 48u);
    auto version = R"x({"Browser":"velquin built-in browser (WebKitGTK)","Protocol-Version":"1.3"})x";
    struct Case {
        std::string request;
        std::string status;
        std::string body;
    };
    std::string ep = started->url;
    std::vector<Case> cases = {
        { "GET /json/version?x=1 HTTP/1.1\r\n\r\n", "200 OK", version },
        { "POST /json/version HTTP/1.0\r\nA: b\r\n\r\n", "200 OK", version },
        { "GET /route/" + token() + "?session=ab_c-1 HTTP/1.1\r\n\r\n", "200 OK",
            R"({"serve":false,"endpoint":")" + ep + R"(/ab_c-1"})" },
        { "GET /route/" + token() + "?session=a.b HTTP/1.1\r\n\r\n", "200 OK", R"({"serve":false})" },
        { "GET /route/" + token() + "?x=1&session=a.b&session=ok HTTP/1.1\r\n\r\n", "200 OK",
            R"({"serve":false})" },
        { "GET /route/" + token() + "?session=" + std::string(129, 'a') + " HTTP/1.1\r\n\r\n", "200 OK",
            R"({"serve":false})" },
        { "GET /route/" + token() + "/ HTTP/1.1\r\n\r\n", "404 Not Found", R"({"error":"not here"})" },
        { "GET /route/0000 HTTP/1.1\r\n\r\n", "404 Not Found", R"({"error":"not here"})" },
        // A wrong token, or the right path without a key, reveals nothing.
        { "GET /devtools/browser/" + std::string(48, '0') + " HTTP/1.1\r\nSec-WebSocket-Key: a\r\n\r\n",
            "404 Not Found", R"({"error":"not here"})" },
        { "GET /devtools/browser/" + token() + " HTTP/1.1\r\n\r\n", "404 Not Found",
            R"({"error":"not here"})" },
        { "GET /devtools/browser/" + token() + "/a.b HTTP/1.1\r\nSec-WebSocket-Key: a\r\n\r\n",
            "404 Not Found", R"({"error":"not here"})" },
        { "GET /devtools/browser/" + token() + "/ HTTP/1.1\r\nSec-WebSocket-Key: a\r\n\r\n", "404 Not Found",
            R"({"error":"not here"})" },
    };
    for (auto const& c : cases) {
        auto answer = http(c.request);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + "\r\nContent-Type: application/json\r\n"))
            << c.request << answer;
        EXPECT_NE(
            answer.find("Content-Length: " + std::to_string(c.body.size()) + "\r\nConnection: close\r\n\r\n"),
            std::string::npos)
            << answer;
        EXPECT_EQ(body(answer), c.body) << c.request;
    }
}

TEST_F(Endpoint, CarriesMessagesBothWaysAndEndsOnce)
{
    while (rx->try_recv()) { }
    // A text message in three fragments, a ping with binary bytes between them, answered alike.
    int fd = upgrade("/devtools/browser/" + token() + "/agent_1");
    put(fd, frame(0x01, R"({"id":1,)"));
    put(fd, frame(0x89, std::string("\x00\xff\xfe", 3)));
    put(fd, frame(0x00, R"("method":)"));
    put(fd, frame(0x80, R"("X.y"})", false));
    auto pong = take(fd, 5);
    EXPECT_EQ(pong, std::string("\x8a\x03\x00\xff\xfe", 5));
    auto msg = next_msg();
    ASSERT_TRUE(msg);
    auto* cdp = std::get_if<Msg::Cdp>(&msg->kind);
    ASSERT_TRUE(cdp);
    EXPECT_EQ(base::json::write(cdp->message), R"({"id":1,"method":"X.y"})");
    EXPECT_EQ(cdp->text, std::optional<std::string>("agent_1"));
    auto id = cdp->connection;

    // Not JSON: dropped, the connection goes on. Answers of 125, 126 and 65,536 bytes.
    put(fd, frame(0x81, "not json"));
    for (std::size_t n : { 125u, 126u, 65536u }) {
        std::string text = "\"" + std::string(n - 2, 'a') + "\"";
        started->hub->send(id, Value(std::string(n - 2, 'a')));
        auto head = cdp_server::frame_header(0x81, n);
        auto got = take(fd, head.size() + n);
        EXPECT_EQ(got.substr(0, head.size()), head) << n;
        EXPECT_EQ(got.substr(head.size()), text);
    }
    EXPECT_EQ(cdp_server::frame_header(0x81, 126), std::string("\x81\x7e\x00\x7e", 4));
    EXPECT_EQ(cdp_server::frame_header(0x81, 65536).size(), 10u);

    // A frame announcing more than the cap is told 1009 before its payload.
    std::string big("\x82\xff", 2);
    for (int i = 7; i >= 0; --i)
        big.push_back(char((268'435'457ull >> (8 * i)) & 0xff));
    big += "\x01\x02\x03\x04";
    put(fd, big);
    EXPECT_EQ(drain(fd), std::string("\x88\x02\x03\xf1", 4));
    ::close(fd);
    msg = next_msg();
    ASSERT_TRUE(msg);
    auto* closed = std::get_if<Msg::CdpClosed>(&msg->kind);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->connection, id);
    // The hub forgets it; a late answer goes nowhere.
    started->hub->send(id, Value(1));
    EXPECT_EQ(started->hub->size(), 0u);

    // Closed right after the upgrade, or mid-frame: one end each, no message, and the next id.
    int quiet = upgrade("/devtools/browser/" + token());
    ::close(quiet);
    msg = next_msg();
    ASSERT_TRUE(msg);
    ASSERT_TRUE(std::holds_alternative<Msg::CdpClosed>(msg->kind));
    EXPECT_EQ(std::get<Msg::CdpClosed>(msg->kind).connection, id + 1);
    int half = upgrade("/devtools/browser/" + token() + "?session=x");
    put(half, std::string("\x81\x85\x01\x02", 4));
    ::close(half);
    msg = next_msg();
    ASSERT_TRUE(msg);
    ASSERT_TRUE(std::holds_alternative<Msg::CdpClosed>(msg->kind));
    EXPECT_FALSE(rx->try_recv());
}

TEST_F(Endpoint, ReadsAPayloadAsItArrives)
{
    while (rx->try_recv()) { }
    // Four headers announcing the whole cap, a few bytes each behind them: nothing is set aside
    // for what has not come.
    auto before = rss();
    std::vector<int> fds;
    for (int i = 0; i < 4; ++i) {
        fds.push_back(upgrade("/devtools/browser/" + token()));
        put(fds.back(), announce(0x81, 268'435'456) + "[1,2,3]");
    }
    auto deadline = std::chrono::steady_clock::now() + 1500ms;
    std::size_t peak = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        peak = std::max(peak, rss());
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LT(peak, before + (std::size_t(64) << 20)) << "before " << before << ", peak " << peak;
    for (int fd : fds)
        ::close(fd);
    for (int i = 0; i < 4; ++i) {
        auto msg = next_msg();
        ASSERT_TRUE(msg);
        EXPECT_TRUE(std::holds_alternative<Msg::CdpClosed>(msg->kind));
    }

    // A message of 3 MiB sent in pieces arrives whole.
    int fd = upgrade("/devtools/browser/" + token());
    std::string text = "\"" + std::string((std::size_t(3) << 20) - 2, 'q') + "\"";
    auto bytes = frame(0x81, text);
    for (std::size_t at = 0; at < bytes.size(); at += 100'000) {
        put(fd, bytes.substr(at, 100'000));
        std::this_thread::sleep_for(1ms);
    }
    auto msg = next_msg();
    ASSERT_TRUE(msg);
    auto* cdp = std::get_if<Msg::Cdp>(&msg->kind);
    ASSERT_TRUE(cdp);
    ASSERT_TRUE(cdp->message.is_string());
    EXPECT_EQ(cdp->message.get_string(), text.substr(1, text.size() - 2));
    ::close(fd);
    msg = next_msg();
    ASSERT_TRUE(msg);
    EXPECT_TRUE(std::holds_alternative<Msg::CdpClosed>(msg->kind));
}

TEST_F(Endpoint, ClosesAConnectionThatDoesNotReadItsAnswers)
{
    while (rx->try_recv()) { }
    int fd = upgrade("/devtools/browser/" + token());
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    put(fd, frame(0x81, R"({"id":1})"));
    auto msg = next_msg();
    ASSERT_TRUE(msg);
    auto* cdp = std::get_if<Msg::Cdp>(&msg->kind);
    ASSERT_TRUE(cdp);
    auto id = cdp->connection;
    // Two hundred answers of 1 MiB to a client that reads none: over the bound it is closed,
    // and its queue goes with it.
    std::string mib(std::size_t(1) << 20, 'a');
    for (int i = 0; i < 200; ++i)
        started->hub->send(id, Value(mib));
    msg = next_msg();
    ASSERT_TRUE(msg);
    auto* closed = std::get_if<Msg::CdpClosed>(&msg->kind);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->connection, id);
    EXPECT_EQ(started->hub->size(), 0u);
    ::close(fd);

    // A reader is never closed for one large answer on its own.
    int reader = upgrade("/devtools/browser/" + token());
    put(reader, frame(0x81, R"({"id":2})"));
    msg = next_msg();
    ASSERT_TRUE(msg);
    cdp = std::get_if<Msg::Cdp>(&msg->kind);
    ASSERT_TRUE(cdp);
    std::string big((std::size_t(80) << 20), 'b');
    started->hub->send(cdp->connection, Value(big));
    auto head = cdp_server::frame_header(0x81, big.size() + 2);
    auto got = take(reader, head.size() + big.size() + 2);
    EXPECT_EQ(got.size(), head.size() + big.size() + 2);
    EXPECT_EQ(got.substr(0, head.size()), head);
    ::close(reader);
    msg = next_msg();
    ASSERT_TRUE(msg);
    EXPECT_TRUE(std::holds_alternative<Msg::CdpClosed>(msg->kind));
}

// An endpoint of its own with a cap of four.
struct Slots : ::testing::Test {
    MsgRx rx = [] {
        auto [tx, r] = base::channel<Msg>();
        t.emplace(tx);
        return std::move(r);
    }();
    static inline std::optional<MsgTx> t;
    std::optional<cdp_server::Started> own;
    int port = 0;
    std::string token;

    void SetUp() override
    {
        cdp_server::Limits limits;
        limits.connections = 4;
        limits.request = 300ms;
        own = cdp_server::start(*t, limits);
        ASSERT_TRUE(own);
        auto rest = own->url.substr(std::string("ws://127.0.0.1:").size());
        port = std::stoi(rest.substr(0, rest.find('/')));
        token = own->url.substr(own->url.rfind('/') + 1);
    }

    // An upgrade with the token: its descriptor once answered 101, else -1.
    int upgrade() const
    {
        int fd = dial(port);
        if (fd < 0)
            return -1;
        std::string req = "GET /devtools/browser/" + token
            + " HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 5000) <= 0 || ::recv(fd, &c, 1, 0) != 1)
                break;
            head += c;
        }
        if (!head.starts_with("HTTP/1.1 101 ")) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    bool open_returns_to(int n) const
    {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (own->hub->open.load() != n) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
};

TEST_F(Slots, IdleConnectionsWithoutTheTokenGiveWayToTokenHolders)
{
    // Four connections that say nothing, from another user when this test may become one.
    int ready[2], ask[2], told[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(ask), 0);
    ASSERT_EQ(::pipe(told), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(ask[1]);
        ::close(told[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        std::vector<int> idle;
        for (int i = 0; i < 4; ++i)
            idle.push_back(dial(port));
        char c = 'r';
        (void)!::write(ready[1], &c, 1);
        // Asked, it tells how many of its connections the endpoint has closed.
        if (::read(ask[0], &c, 1) != 1)
            ::_exit(3);
        char n = 0;
        for (int fd : idle)
            n = char(n + (fd >= 0 && closed_by_peer(fd, 2000) ? 1 : 0));
        (void)!::write(told[1], &n, 1);
        (void)!::read(ask[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(ask[0]);
    ::close(told[1]);
    char c = 0;
    pollfd p { ready[0], POLLIN, 0 };
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_TRUE(open_returns_to(4));

    // Each token holder takes the slot of the oldest that has not shown it.
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(upgrade());
        EXPECT_GE(held.back(), 0) << i;
    }
    {
        std::string f = cdp_server::frame_header(0x81, 8) + R"({"id":7})";
        ASSERT_EQ(::send(held[0], f.data(), f.size(), MSG_NOSIGNAL), ssize_t(f.size()));
        auto msg = rx.recv_for(5s);
        ASSERT_TRUE(msg);
        EXPECT_TRUE(std::holds_alternative<Msg::Cdp>(msg->kind));
    }
    // With every slot a token holder's, one more is closed without an answer, token or not.
    int extra = upgrade();
    EXPECT_EQ(extra, -1);
    if (extra >= 0)
        ::close(extra);
    int plain = dial(port);
    std::string req = "GET /json/version HTTP/1.1\r\n\r\n";
    (void)::send(plain, req.data(), req.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(closed_by_peer(plain, 5000));
    char got = 0;
    EXPECT_FALSE(::recv(plain, &got, 1, MSG_DONTWAIT) > 0);
    ::close(plain);

    c = 'q';
    ASSERT_EQ(::write(ask[1], &c, 1), 1);
    char n = 0;
    p = { told[0], POLLIN, 0 };
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    ASSERT_EQ(::read(told[0], &n, 1), 1);
    EXPECT_EQ(int(n), 4);
    ::close(ask[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int fd : held)
        if (fd >= 0)
            ::close(fd);
    EXPECT_TRUE(open_returns_to(0));
    ::close(ready[0]);
    ::close(told[0]);
}

TEST_F(Slots, CountFollowsConnectionsHoweverTheyEnd)
{
    auto send_all = [](int fd, std::string const& s) { (void)::send(fd, s.data(), s.size(), MSG_NOSIGNAL); };
    auto masked = [](std::uint8_t first, std::string const& payload) {
        std::string f = cdp_server::frame_header(first, payload.size());
        f[1] = char(f[1] | 0x80);
        f += std::string("\x00\x00\x00\x00", 4);
        return f + payload;
    };
    struct Way {
        char const* name;
        std::function<void()> end_one;
    };
    std::vector<Way> ways = {
        { "answered",
            [&] {
                int fd = dial(port);
                send_all(fd, "GET /json/version HTTP/1.1\r\n\r\n");
                EXPECT_TRUE(read_to_end(fd).starts_with("HTTP/1.1 200 OK"));
                ::close(fd);
            } },
        { "cut at its deadline",
            [&] {
                int fd = dial(port);
                send_all(fd, "GET /json/version HTTP/1.1\r\n");
                EXPECT_TRUE(closed_by_peer(fd, 5000));
                ::close(fd);
            } },
        { "gone before its request ended",
            [&] {
                int fd = dial(port);
                send_all(fd, "GET /devtools/browser/");
                ::close(fd);
            } },
        { "closed upgrade",
            [&] {
                int fd = upgrade();
                ASSERT_GE(fd, 0);
                ::close(fd);
            } },
        { "gone mid-command",
            [&] {
                int fd = upgrade();
                ASSERT_GE(fd, 0);
                send_all(fd, masked(0x81, R"({"id":1,"method":"Page.navigate"})"));
                std::optional<std::uint64_t> id;
                while (!id) {
                    auto msg = rx.recv_for(5s);
                    if (!msg)
                        break;
                    if (auto* cdp = std::get_if<Msg::Cdp>(&msg->kind))
                        id = cdp->connection;
                }
                ::close(fd);
                ASSERT_TRUE(id);
                // The answer comes after the client has gone.
                own->hub->send(*id, Value(1));
            } },
        { "gone mid-frame",
            [&] {
                int fd = upgrade();
                ASSERT_GE(fd, 0);
                send_all(fd, masked(0x81, R"({"id":1})").substr(0, 5));
                ::close(fd);
            } },
        { "close frame",
            [&] {
                int fd = upgrade();
                ASSERT_GE(fd, 0);
                send_all(fd, masked(0x88, ""));
                EXPECT_TRUE(closed_by_peer(fd, 5000));
                ::close(fd);
            } },
    };
    for (auto const& way : ways) {
        for (int i = 0; i < 6; ++i)
            way.end_one();
        // At once, without waiting for the endpoint: four are held, the fifth is refused.
        std::vector<int> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(upgrade());
            EXPECT_GE(held.back(), 0) << way.name << ", holding " << i;
        }
        int extra = upgrade();
        EXPECT_EQ(extra, -1) << way.name;
        if (extra >= 0)
            ::close(extra);
        for (int fd : held)
            if (fd >= 0)
                ::close(fd);
        EXPECT_TRUE(open_returns_to(0)) << way.name << ": " << own->hub->open.load();
        while (rx.try_recv()) { }
    }
}

TEST_F(Endpoint, CutsASlowRequestAndTheConnectionOverTheLimit)
{
    auto [tx, r] = base::channel<Msg>();
    cdp_server::Limits limits;
    limits.request = std::chrono::milliseconds(300);
    limits.connections = 2;
    // The suite's, or one a test of another suite started before it.
    auto first = cdp_server::started_url();
    ASSERT_TRUE(first);
    auto own = cdp_server::start(tx, limits);
    ASSERT_TRUE(own);
    auto rest = own->url.substr(std::string("ws://127.0.0.1:").size());
    int p = std::stoi(rest.substr(0, rest.find('/')));
    auto dial = [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(p));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    };
    int a = dial(), b = dial();
    put(a, "GET /json/version HTTP/1.1\r\n");
    // Both held open; the third, on probation without the token, is closed without an answer.
    int c = dial();
    EXPECT_EQ(drain(c, 2000), "");
    ::close(c);
    // The slow ones are cut without an answer once their time is up.
    EXPECT_EQ(drain(a, 3000), "");
    EXPECT_EQ(drain(b, 3000), "");
    ::close(a);
    ::close(b);
    // A header line over its length ends the request too.
    int d = dial();
    put(d, "GET /json/version HTTP/1.1\r\nX: " + std::string(9000, 'x') + "\r\n\r\n");
    EXPECT_EQ(drain(d, 3000), "");
    ::close(d);
    // The process keeps the first endpoint it started.
    EXPECT_EQ(cdp_server::started_url(), first);
}

TEST(RequestPieces, RouteParameterAndNames)
{
    struct Case {
        std::string query;
        std::optional<std::string> route;
    };
    std::vector<Case> cases = {
        { "session=ab_c-1", "ab_c-1" },
        { "x=1&session=ok", "ok" },
        { "session=", std::nullopt },
        { "session=a.b", std::nullopt },
        { "x=1&session=a.b&session=ok", std::nullopt },
        { "session=" + std::string(128, 'z'), std::string(128, 'z') },
        { "session=" + std::string(129, 'z'), std::nullopt },
        { "sessions=a", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(cdp_server::route_param(c.query), c.route) << c.query;
}

TEST(AddressFile, IsTheUsersAloneAndNeverThroughALink)
{
    auto dir = fs::temp_directory_path() / ("qvx-devtools-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto file = dir / "address";
    {
        std::ofstream(file) << "old content that is longer";
    }
    fs::permissions(file, fs::perms(0644));
    EXPECT_EQ(cdp_server::write_address(file, "ws://127.0.0.1:1/devtools/browser/ab"), std::nullopt);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "ws://127.0.0.1:1/devtools/browser/ab");
    struct stat st { };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto target = dir / "target";
    {
        std::ofstream(target) << "kept";
    }
    auto link = dir / "link";
    fs::create_symlink(target, link);
    EXPECT_TRUE(cdp_server::write_address(link, "ws://x").has_value());
    std::ifstream kept(target);
    std::string k((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(k, "kept");
    fs::remove_all(dir);
}

}

namespace {

// An endpoint of its own with small bounds on what its connections hold.
struct Bounds : ::testing::Test {
    MsgRx rx = [] {
        auto [tx, r] = base::channel<Msg>();
        t.emplace(tx);
        return std::move(r);
    }();
    static inline std::optional<MsgTx> t;
    std::optional<cdp_server::Started> own;
    int port = 0;
    std::string token;

    void start(cdp_server::Limits limits)
    {
        own = cdp_server::start(*t, limits);
        ASSERT_TRUE(own);
        auto rest = own->url.substr(std::string("ws://127.0.0.1:").size());
        port = std::stoi(rest.substr(0, rest.find('/')));
        token = own->url.substr(own->url.rfind('/') + 1);
    }
    int upgrade() const
    {
        int fd = dial(port);
        std::string req = "GET /devtools/browser/" + token
            + " HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        Endpoint::put(fd, req);
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            auto c = Endpoint::take(fd, 1);
            if (c.empty())
                break;
            head += c;
        }
        EXPECT_TRUE(head.starts_with("HTTP/1.1 101 ")) << head;
        return fd;
    }
    // Whether the endpoint ends the connection within `limit_ms`: its close frame read, then the end.
    static bool hangs_up(int fd, int limit_ms)
    {
        char buf[4096];
        for (;;) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, limit_ms) <= 0)
                return false;
            auto n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
            if (n < 0 && errno != EAGAIN)
                return true;
        }
    }
    // Whether the endpoint lets go of every connection and every byte they held within five seconds
    // (the clients are gone); a connection's thread still running would outlive the test.
    bool lets_all_go() const
    {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (own->hub->open.load() != 0 || own->hub->held.load() != 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // Sends until the endpoint closes the connection (true), or `limit` bytes went (false).
    static bool sends_until_closed(int fd, std::string const& bytes, std::size_t limit)
    {
        for (std::size_t sent = 0; sent < limit; sent += bytes.size()) {
            if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
                return true;
            if (hangs_up(fd, 0))
                return true;
        }
        return hangs_up(fd, 3000);
    }
};

// A token holder flooding requests: past what the window has not taken, and past what it has not
// answered, it is closed; the endpoint's count of what it held goes back to nothing.
TEST_F(Bounds, AFloodingClientIsClosed)
{
    cdp_server::Limits limits;
    limits.unread = std::size_t(1) << 20;
    limits.unanswered = 50;
    start(limits);

    // Nobody takes its requests: closed after about a mebibyte, not after the 64 it sends.
    int flood = upgrade();
    auto request = Endpoint::frame(0x81,
        R"({"id":1,"method":"Runtime.evaluate","params":{"expression":")" + std::string(900, 'x') + R"("}})");
    EXPECT_TRUE(sends_until_closed(flood, request, std::size_t(64) << 20));
    ::close(flood);
    std::size_t handed = 0, bytes = 0;
    while (auto m = rx.try_recv())
        if (auto* cdp = std::get_if<Msg::Cdp>(&m->kind)) {
            ++handed;
            bytes += cdp->bytes;
            own->hub->taken(cdp->connection, cdp->bytes);
        }
    EXPECT_LE(bytes, limits.unread + request.size());
    EXPECT_GT(handed, 0u);

    // Taken but never answered: closed at the count; answered, a client goes on.
    int asker = upgrade();
    std::uint64_t connection = 0;
    int answered = 0;
    for (int i = 0; i < 200 && !hangs_up(asker, 0); ++i) {
        Endpoint::put(asker, Endpoint::frame(0x81, "{\"id\":" + std::to_string(i) + "}"));
        auto m = rx.recv_for(std::chrono::seconds(2));
        if (!m)
            break;
        if (auto* cdp = std::get_if<Msg::Cdp>(&m->kind)) {
            connection = cdp->connection;
            own->hub->taken(cdp->connection, cdp->bytes);
            // The first hundred answered, the rest left waiting.
            if (i < 100) {
                own->hub->send(connection, Value(base::json::Object { { "id", i }, { "result", 1 } }));
                ++answered;
            }
        }
    }
    EXPECT_EQ(answered, 100);
    EXPECT_TRUE(hangs_up(asker, 3000));
    ::close(asker);
    std::this_thread::sleep_for(100ms);
    while (auto m = rx.try_recv())
        if (auto* cdp = std::get_if<Msg::Cdp>(&m->kind))
            own->hub->taken(cdp->connection, cdp->bytes);
    EXPECT_EQ(own->hub->held.load(), 0u) << "what the closed clients held is given back";
}

// Eight clients each part way into a large frame: together they may hold no more than the sum,
// and the one whose bytes would pass it is closed; the others read on.
TEST_F(Bounds, TheSumAcrossConnectionsIsBounded)
{
    cdp_server::Limits limits;
    limits.total = std::size_t(24) << 20;
    start(limits);
    auto before = rss();
    std::vector<int> clients;
    int closed = 0;
    std::string mib(std::size_t(1) << 20, 'a');
    for (int i = 0; i < 8; ++i) {
        int fd = upgrade();
        Endpoint::put(fd, announce(0x81, std::size_t(255) << 20));
        // Five mebibytes each: the sum passes 24 with the fifth.
        for (int k = 0; k < 5; ++k)
            if (::send(fd, mib.data(), mib.size(), MSG_NOSIGNAL) != ssize_t(mib.size()))
                break;
        clients.push_back(fd);
    }
    for (int fd : clients)
        closed += hangs_up(fd, 1000) ? 1 : 0;
    EXPECT_GE(closed, 4) << "the clients past the sum are closed";
    EXPECT_LE(closed, 5);
    EXPECT_LE(own->hub->held.load(), limits.total);
    auto grown = rss() > before ? rss() - before : 0;
    std::printf("eight clients part way into a 255 MiB frame: %zu closed, the endpoint holds %zu MiB, "
                "this process grew %zu MiB\n",
        std::size_t(closed), own->hub->held.load() >> 20, grown >> 20);
    EXPECT_LT(grown, std::size_t(200) << 20);
    for (int fd : clients)
        ::close(fd);
    EXPECT_TRUE(lets_all_go()) << own->hub->open.load() << " open, " << own->hub->held.load()
                               << " bytes held";
}

}
