#pragma once

// The DevTools endpoint: an HTTP and WebSocket server on 127.0.0.1 under a random path token. One
// accept thread, one thread per connection (the request, then every frame), one writer thread per
// WebSocket. Those threads never touch the window: each message goes to the UI thread as
// `Msg::Cdp`, the end of a WebSocket as `Msg::CdpClosed`, and answers come back through the hub.

#include <app/core/msg.hpp>

#include <base/channel.hpp>
#include <base/json/value.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace cdp_server {

// What a writer sends: a text frame, a pong with the ping's bytes, or a close with its code.
struct Out {
    enum class Kind : std::uint8_t { text, pong, close };
    Kind kind = Kind::text;
    std::string bytes;
};
using OutTx = base::Sender<Out>;

// The bounds that keep a connection within memory and time.
struct Limits {
    int connections = 64; // at once; the next is closed at accept
    std::size_t line = 8192; // bytes of one request or header line
    int headers = 100; // header lines of one request
    std::chrono::milliseconds request { 10'000 }; // to finish the request
    std::uint64_t message = 268'435'456; // bytes of one frame, and of one assembled message
};

// The connections that can receive, shared by every thread of the endpoint and the UI thread.
class Hub {
public:
    // Queues the value's compact text for the connection; nothing when it is gone.
    void send(std::uint64_t connection, base::json::Value const& value);

    std::atomic<std::uint64_t> next { 0 };
    std::atomic<bool> serving { false };
    std::atomic<int> open { 0 }; // accepted sockets not yet closed

    void insert(std::uint64_t connection, OutTx tx);
    void remove(std::uint64_t connection);
    std::size_t size() const;

private:
    mutable std::mutex m_lock;
    std::map<std::uint64_t, OutTx> m_conns;
};

struct Endpoint {
    std::string url;
};

struct Started {
    std::string url;
    std::shared_ptr<Hub> hub;
};

// Binds 127.0.0.1:0, draws the token and starts the accept thread; none when any step fails (a
// failed bind says so on standard error). The first endpoint started is the process's.
std::optional<Started> start(MsgTx tx, Limits limits = {});

// The process's endpoint once started.
std::shared_ptr<Hub> started_hub();
std::optional<std::string> started_url();

// The address file: exactly the address, 0600, never through a symbolic link; an error text when
// it cannot be written.
std::optional<std::string> write_address(std::string const& path, std::string const& address);

// Pieces of the request reading, open for the tests.
// The route session of a query ("session=" piece), when valid.
std::optional<std::string> route_param(std::string_view query);
// 1 to 128 letters, digits, '-' or '_'.
bool session_name(std::string_view text);
// The accept value of a WebSocket key.
std::string accept_value(std::string_view key);
// The header of one outgoing frame.
std::string frame_header(std::uint8_t first, std::size_t length);

}
