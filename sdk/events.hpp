#pragma once

// The engine's server-sent event stream: one long GET whose body is parsed into
// messages and decoded into items, with reconnects, backoff and a resume id.

#include <sdk/client.hpp>
#include <sdk/sse_parser.hpp>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace velquin::events {

namespace asio = boost::asio;
using Duration = std::chrono::steady_clock::duration;
using error::Error;

// Why a connection attempt failed or a live connection ended.
struct Disconnect {
    struct Closed { };
    struct TimedOut {
        Duration timeout;
    };
    struct Transport {
        std::string text;
    };
    struct Status {
        std::uint16_t status;
    };
    std::variant<Closed, TimedOut, Transport, Status> value;
};

// Test seams: the monotonic clock and the random source of the backoff jitter.
struct Seams {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<std::optional<std::uint32_t>()> random;
};

struct StreamOptions {
    std::optional<std::string> last_event_id;
    std::optional<std::uint32_t> max_retries;
    Duration base_delay = std::chrono::seconds(3);
    Duration max_delay = std::chrono::seconds(30);
    std::optional<Duration> read_timeout = std::chrono::seconds(45);
    std::optional<Duration> give_up_after = std::chrono::seconds(600);
    // The server's keep-alive rhythm: once two keep-alive messages (those the item type skips)
    // have come with nothing between them, a silence longer than this many times the longest
    // such gap ends the connection as a read time-out does, never sooner than `keepalive_floor`
    // nor later than `read_timeout`. None: only `read_timeout` bounds a silence.
    std::optional<std::uint32_t> keepalive_misses;
    Duration keepalive_floor = std::chrono::seconds(5);
    std::shared_ptr<std::function<void(Disconnect const&)>> on_disconnect;
    Seams seams;
};

// The delay before the next attempt: base × 2^(attempt-1) (exponent at most 16),
// capped at max, then scaled by (1 + jitter).
Duration backoff(Duration base, Duration max, std::uint32_t attempt, double jitter);

// What an item type makes of one message.
struct Skip { };
template<class Item> using Decoded = std::variant<Item, base::json::ReadError, Skip>;

// The resume point, shared between the stream loop and its owner.
struct LastEventId {
    mutable std::mutex mutex;
    std::optional<std::string> id;

    std::optional<std::string> get() const
    {
        std::lock_guard lock(mutex);
        return id;
    }
};

// The reading loop without the item type: yields messages and stream errors in order.
class State {
public:
    State(client::Client, std::string path, client::Directory, StreamOptions, std::shared_ptr<LastEventId>);
    ~State();
    State(State const&) = delete;
    State& operator=(State const&) = delete;

    // The next message or error; nullopt once the stream has ended.
    asio::awaitable<std::optional<std::variant<SseMessage, Error>>> next();
    std::string url() const;
    // What the item type made of the last message: a keep-alive, or anything else.
    void kept_alive();
    void heard();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

template<class Item> class EventStream {
public:
    static EventStream open(
        client::Client client, std::string path, client::Directory directory, StreamOptions options)
    {
        auto last = std::make_shared<LastEventId>();
        last->id = options.last_event_id;
        return EventStream(
            std::make_unique<State>(std::move(client), std::move(path), directory, std::move(options), last),
            last);
    }

    // The next item or error; nullopt at the end. Not to be called again after the end.
    asio::awaitable<std::optional<std::expected<Item, Error>>> next()
    {
        for (;;) {
            auto raw = co_await m_state->next();
            if (!raw)
                co_return std::nullopt;
            if (auto* e = std::get_if<Error>(&*raw))
                co_return std::unexpected(std::move(*e));
            auto& message = std::get<SseMessage>(*raw);
            Decoded<Item> decoded = Item::from_message(message);
            if (std::holds_alternative<Skip>(decoded))
                m_state->kept_alive();
            else
                m_state->heard();
            if (auto* item = std::get_if<Item>(&decoded))
                co_return std::move(*item);
            if (auto* failure = std::get_if<base::json::ReadError>(&decoded))
                co_return std::unexpected(Error {
                    Error::Decode { m_state->url(), 200, std::move(message.data), std::move(*failure) } });
        }
    }

    std::optional<std::string> last_event_id() const { return m_last->get(); }

private:
    EventStream(std::unique_ptr<State> state, std::shared_ptr<LastEventId> last)
        : m_state(std::move(state))
        , m_last(std::move(last))
    {
    }

    std::unique_ptr<State> m_state;
    std::shared_ptr<LastEventId> m_last;
};

}
