/*
 * Accepts loopback TCP connections on a thread of its own and gives each one a further thread,
 * where the test's handler reads whole HTTP requests and writes raw bytes back. Each request read
 * is also recorded in the server under a mutex, so the test's thread can inspect it later. One
 * atomic stop flag, polled in short slices, ends the accept loop and the waits for input. The free
 * functions pick apart recorded request text and build ready handlers.
 */
#include <tests/support/raw_server.hpp>

#include <base/text.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

Connection::Connection(int fd, RawServer& server, std::atomic<bool> const& stopping)
    : m_fd(fd)
    , m_server(server)
    , m_stopping(stopping)
{
}

Connection::~Connection()
{
    ::close(m_fd);
}

std::string Connection::read_request()
{
    // Waits for more bytes in slices of 50 ms, so a stop is noticed soon even when the peer stays
    // silent. False means the peer closed, the read failed or the server is stopping.
    auto fill = [&]() {
        while (!m_stopping) {
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buf[4096];
            ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            m_pending.append(buf, static_cast<std::size_t>(n));
            return true;
        }
        return false;
    };
    std::size_t end;
    while ((end = m_pending.find("\r\n\r\n")) == std::string::npos)
        if (!fill())
            return {};
    std::size_t length = 0;
    std::string head = base::text::ascii_lower(m_pending.substr(0, end));
    // The 17 skips the line end (2) and "content-length:" (15); stoul passes over the blank that
    // follows. Without the header the body counts as empty.
    if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::stoul(head.substr(at + 17));
    while (m_pending.size() < end + 4 + length)
        if (!fill())
            return {};
    std::string request = m_pending.substr(0, end + 4 + length);
    // Bytes past this request stay in m_pending, so a second request that came in the same read is
    // found by the next call.
    m_pending.erase(0, end + 4 + length);
    m_server.record(request);
    return request;
}

void Connection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; a SIGPIPE would by default
        // end the whole test process.
        ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Connection::hold(std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_stopping && std::chrono::steady_clock::now() < deadline) {
        pollfd p { m_fd, POLLIN, 0 };
        if (::poll(&p, 1, 20) > 0) {
            char buf[512];
            if (::recv(m_fd, buf, sizeof buf, 0) <= 0)
                return;
        }
    }
}

RawServer::RawServer(Handler handler)
    : m_handler(std::move(handler))
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the kernel picks a free one, and getsockname then tells which.
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 64);
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Started last, once the port is known and the socket listens. The handler is shared by all
    // connection threads and may run on several at once.
    m_accept = std::thread([this] {
        while (!m_stopping) {
            pollfd p { m_listen, POLLIN, 0 };
            if (::poll(&p, 1, 20) <= 0)
                continue;
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            int number = m_count++;
            std::lock_guard lock(m_mutex);
            m_threads.emplace_back([this, fd, number] {
                Connection c(fd, *this, m_stopping);
                m_handler(c, number);
            });
        }
    });
}

RawServer::~RawServer()
{
    m_stopping = true;
    // The accept thread goes first, since it adds to m_threads; after that the list can be walked.
    // A handler must return for its join to end.
    m_accept.join();
    for (auto& t : m_threads)
        t.join();
    ::close(m_listen);
}

std::vector<std::string> RawServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void RawServer::record(std::string request)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
}

std::string header(std::string const& request, std::string const& name)
{
    auto at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "<none>";
    // Skips the line end, the name and ": ", so 4 more than the name's length. The name must match
    // in case.
    at += name.size() + 4;
    return request.substr(at, request.find("\r\n", at) - at);
}

// Each extra header must bring its own "\r\n", because the blank line follows directly.
std::string RawServer::reply(int status, std::string_view body, std::string_view extra_headers)
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n" + std::string(extra_headers) + "\r\n" + std::string(body);
}

std::uint16_t closed_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::string request_path(std::string const& request)
{
    // For "GET /a HTTP/1.1" the blanks are at 3 and 6, so two characters from 4 on are taken:
    // "/a".
    auto sp = request.find(' ');
    return request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
}

RawServer::Handler serve_pages(std::map<std::string, std::string> pages)
{
    return [pages = std::move(pages)](Connection& c, int) {
        for (;;) {
            auto req = c.read_request();
            if (req.empty())
                return;
            auto it = pages.find(request_path(req));
            c.send(RawServer::reply(it == pages.end() ? 404 : 200, it == pages.end() ? "missing" : it->second,
                "Content-Type: text/html\r\n"));
        }
    };
}

}
