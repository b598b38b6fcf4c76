#pragma once

// The connection layer under the client and the event stream: where a URL points,
// connecting close-on-exec sockets, the idle-connection pool. Includes Beast: only
// the transport's own .cpp files include this header.

#include <sdk/client.hpp>

#include <base/error.hpp>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <mutex>

namespace velquin::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;

struct Target {
    std::string host; // without brackets
    std::string port;
    std::string host_header;
    std::string target; // path and query
};

// Header values may hold visible ASCII, tab, and bytes from 0x80 up.
bool valid_header_value(std::string_view);

// Where the URL text points; otherwise the step "invalid URL \"…\"" and the library's description
// of what is wrong.
base::Expected<Target> parse_target(std::string const& url);

// The request a builder describes, for one target; Authorization included.
beast::http::request<beast::http::string_body> make_request(client::RequestBuilder const&, Target const&);

// Resolves and connects with close-on-exec sockets, trying each address in turn.
asio::awaitable<std::expected<beast::tcp_stream, boost::system::error_code>> connect(
    Target const&, std::optional<std::chrono::steady_clock::duration> timeout = std::nullopt);

}

namespace velquin::client {

// Immutable after construction except the pool, which guards itself.
class Shared {
public:
    Shared(std::string base_url, std::string token);
    ~Shared();

    std::string const& base_url() const { return m_base_url; }
    std::string const& token() const { return m_token; }

    // An idle connection to the key that still looks open, or -1.
    int take_idle(std::string const& key);
    void put_idle(std::string const& key, int fd);

private:
    struct Idle {
        std::string key;
        int fd;
        http::Clock::time_point since;
    };
    std::string m_base_url;
    std::string m_token;
    std::mutex m_mutex;
    std::vector<Idle> m_idle;
};

}
