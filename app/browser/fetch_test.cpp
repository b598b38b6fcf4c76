// Reader mode's fetch against a local HTTP server this test starts: content types, the body
// limit, redirects and refused schemes.

#include <app/browser/fetch.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace {

// A small HTTP/1.0 server on 127.0.0.1: one reply per path, each connection closed after it.
class Server {
public:
    explicit Server(std::map<std::string, std::function<std::string()>> pages)
        : m_pages(std::move(pages))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 16);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~Server()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    std::string url(std::string const& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int port() const { return m_port; }

private:
    void serve()
    {
        while (!m_stop) {
            int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            std::string req;
            char buf[4096];
            while (req.find("\r\n\r\n") == std::string::npos) {
                auto n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                req.append(buf, std::size_t(n));
            }
            auto sp = req.find(' ');
            auto path = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
            auto it = m_pages.find(path);
            std::string reply = it != m_pages.end() ? it->second() : "HTTP/1.0 404 Not Found\r\n\r\n";
            for (std::size_t at = 0; at < reply.size();) {
                auto n = ::send(c, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                at += std::size_t(n);
            }
            ::close(c);
        }
    }
    std::map<std::string, std::function<std::string()>> m_pages;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

std::string ok(std::string type, std::string body)
{
    return "HTTP/1.0 200 OK\r\n" + (type.empty() ? "" : "Content-Type: " + type + "\r\n") + "\r\n" + body;
}

TEST(Fetch, TypesLimitsRedirectsAndRefusals)
{
    Server* self = nullptr;
    Server s({
        { "/page",
            [] {
                return ok("text/html; charset=utf-8", "<title>T</title><p><a href='/next'>next</a></p>");
            } },
        { "/json", [] { return ok("application/json", "{\"a\":1}\r\nline2"); } },
        { "/png", [] { return ok("image/png", std::string(1234, 'x')); } },
        { "/sniff", [] { return ok("", "  <p>tagged</p>"); } },
        { "/words", [] { return ok("", "plain words"); } },
        { "/big", [] { return ok("text/plain", std::string(3 * 1024 * 1024, 'a')); } },
        { "/loop", [&] { return "HTTP/1.0 302 Found\r\nLocation: " + self->url("/loop") + "\r\n\r\n"; } },
        { "/to-ftp",
            [] { return std::string("HTTP/1.0 302 Found\r\nLocation: ftp://127.0.0.1/x\r\n\r\n"); } },
        { "/gone", [&] { return "HTTP/1.0 302 Found\r\nLocation: " + self->url("/missing") + "\r\n\r\n"; } },
    });
    self = &s;

    auto page = browser::fetch_page(s.url("/page"));
    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(page->title, "T");
    ASSERT_EQ(page->blocks.size(), 1u);
    EXPECT_EQ(page->blocks[0].spans[0].link, s.url("/next"));

    auto json = browser::fetch_page(s.url("/json"));
    ASSERT_TRUE(json);
    EXPECT_EQ(json->blocks[0].kind, browser::Kind::preformatted);
    EXPECT_EQ(json->blocks[0].spans[0].text, "{\"a\":1}\nline2");

    auto png = browser::fetch_page(s.url("/png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(
        png->blocks[0].spans[0].text, "image/png, 1234 bytes. Open it in the system browser to view it.");

    // Without a type: a body that starts with a tag is HTML (HTTP/1.0 without a type reads as text/plain).
    EXPECT_EQ(browser::fetch_page(s.url("/sniff"))->blocks[0].kind, browser::Kind::paragraph);
    EXPECT_EQ(browser::fetch_page(s.url("/words"))->blocks[0].kind, browser::Kind::preformatted);

    auto big = browser::fetch_page(s.url("/big"));
    ASSERT_TRUE(big) << big.error().text();
    EXPECT_EQ(big->blocks[0].spans[0].text.size(), browser::body_limit);

    auto loop = browser::fetch_page(s.url("/loop"));
    ASSERT_FALSE(loop);
    EXPECT_TRUE(loop.error().text().starts_with("Cannot load " + s.url("/loop") + ": "))
        << loop.error().text();

    auto ftp = browser::fetch_page(s.url("/to-ftp"));
    ASSERT_FALSE(ftp);
    EXPECT_TRUE(ftp.error().text().starts_with("Cannot load " + s.url("/to-ftp") + ": "))
        << ftp.error().text();

    auto gone = browser::fetch_page(s.url("/gone"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), s.url("/missing") + " answered HTTP 404 Not Found");
    EXPECT_EQ(gone.error().kind(), base::ErrorKind::refused);
}

}
