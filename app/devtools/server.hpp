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
    // Counted in the hub's sum until written.
    bool held = false;
};
using OutTx = base::Sender<Out>;

// The bounds that keep a connection within memory and time.
struct Limits {
    // At once. Past it a newcomer is read on probation (as many again at most, the oldest
    // closed for the next): one that shows the token takes the slot of the oldest connection
    // that has not, one that does not is closed without an answer.
    int connections = 64;
    std::size_t line = 8192; // bytes of one request or header line
    int headers = 100; // header lines of one request
    std::chrono::milliseconds request { 10'000 }; // to finish the request
    std::uint64_t message = 268'435'456; // bytes of one frame, and of one assembled message
    // Bytes queued for a connection and not yet written; a connection that would pass it is
    // closed (one answer alone may be larger).
    std::size_t unsent = std::size_t(64) << 20;
    // A connection's requests the window has not yet taken (bytes), and those it has not yet
    // answered (a count): a client that floods past either is closed, as one that does not read.
    std::size_t unread = std::size_t(64) << 20;
    std::size_t unanswered = 4096;
    // What every connection holds at once: frames being read, requests waiting for the window,
    // answers waiting to be written. A connection whose next bytes would pass it is closed.
    std::size_t total = std::size_t(384) << 20;
};

// What one connection holds: the bytes queued for it and not yet written, its requests not yet
// taken by the window (bytes) and not yet answered (a count).
struct Unsent {
    std::atomic<std::size_t> bytes { 0 };
    std::atomic<std::size_t> unread { 0 };
    std::atomic<std::size_t> unanswered { 0 };
};

// The connections that can receive, shared by every thread of the endpoint and the UI thread.
class Hub {
public:
    // Queues the value's compact text for the connection; nothing when it is gone. A
    // connection whose unsent answers would pass the bound is closed instead.
    void send(std::uint64_t connection, base::json::Value const& value);

    std::atomic<std::uint64_t> next { 0 };
    std::atomic<bool> serving { false };
    std::atomic<int> open { 0 }; // connections holding one of the slots
    std::size_t unsent_limit = Limits {}.unsent;
    std::size_t total_limit = Limits {}.total;
    // The bytes every connection holds at once (`Limits::total`).
    std::atomic<std::size_t> held { 0 };
    // Takes `n` bytes of the sum; false, taking nothing, when they would pass it.
    bool hold(std::size_t n);
    void release(std::size_t n);
    // The window took a request of the connection, of `bytes` (`Msg::Cdp::bytes`).
    void taken(std::uint64_t connection, std::size_t bytes);

    // `fd`: the connection's socket, shut down when the connection is closed from here.
    void insert(std::uint64_t connection, OutTx tx, std::shared_ptr<Unsent> unsent = nullptr, int fd = -1);
    void remove(std::uint64_t connection);
    std::size_t size() const;

    // The slots. `admit` takes an accepted socket: its ticket, holding a slot or on probation.
    std::uint64_t admit(int fd, int cap);
    // The connection showed the token: true when it holds a slot (taken from the oldest
    // connection that has not shown it, waiting a moment for one to end when none has).
    bool shown(std::uint64_t ticket);
    // Whether it holds a slot (taking a free one when it was let go for a peer that was only
    // half closed).
    bool holds(std::uint64_t ticket);
    // Its request is read and is being answered (not to be taken for gone meanwhile).
    void answering(std::uint64_t ticket);
    // Before its socket is closed.
    void leave(std::uint64_t ticket);

private:
    struct Conn {
        OutTx tx;
        std::shared_ptr<Unsent> unsent;
        int fd = -1;
    };
    struct Slot {
        int fd = -1;
        bool counted = false; // holds a slot; else on probation, taken for gone, or closed
        bool probation = false;
        bool closed = false; // shut down to make room
        bool shown = false;
        bool answering = false;
    };
    // Slots held by connections whose peer is gone and whose bytes are all read are given back.
    void reap();

    mutable std::mutex m_lock;
    std::map<std::uint64_t, Conn> m_conns;
    mutable std::mutex m_slots_lock;
    std::map<std::uint64_t, Slot> m_slots; // by age
    std::uint64_t m_tickets = 0;
    int m_cap = Limits {}.connections;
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
