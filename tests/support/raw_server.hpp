#pragma once

// A loopback server for transport tests: each connection runs a handler on its own
// thread, which reads requests and writes whatever bytes the test wants.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class RawServer;

class Connection {
public:
    Connection(int fd, RawServer& server, std::atomic<bool> const& stopping);
    ~Connection();

    // The next request's header and its Content-Length body, kept in the server's
    // requests(); empty when the peer closed.
    std::string read_request();
    void send(std::string_view bytes);
    // Waits until the peer closes, the server stops, or the time passes.
    void hold(std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    int m_fd;
    RawServer& m_server;
    std::atomic<bool> const& m_stopping;
    std::string m_pending;
};

class RawServer {
public:
    using Handler = std::function<void(Connection&, int connection_number)>;
    explicit RawServer(Handler);
    ~RawServer();

    std::uint16_t port() const { return m_port; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int connections() const { return m_count.load(); }

    // Every request read, in arrival order.
    std::vector<std::string> requests() const;
    void record(std::string request);

    // One reply per request on a kept-alive connection: status line and body.
    static std::string reply(int status, std::string_view body, std::string_view extra_headers = "");

private:
    Handler m_handler;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_count { 0 };
    std::thread m_accept;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    std::vector<std::string> m_requests;
};

// The path of a request's first line ("GET /a HTTP/1.1" -> "/a").
std::string request_path(std::string const& request);

// A handler that answers each request on a connection with the page of its path, or 404 "missing".
RawServer::Handler serve_pages(std::map<std::string, std::string> pages);

// The value of a header in a request's text; "<none>" when it has none.
std::string header(std::string const& request, std::string const& name);

// A port on which nothing listens (bound, then closed).
std::uint16_t closed_port();

}
