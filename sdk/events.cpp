#include <sdk/events.hpp>
#include <sdk/http.hpp>
#include <sdk/use_tuple.hpp>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <limits>
#include <sys/random.h>

namespace velquin::events {

namespace {

    namespace beast = http::beast;
    namespace bh = beast::http;

    std::optional<std::uint32_t> system_random()
    {
        std::uint32_t r = 0;
        for (;;) {
            ssize_t n = ::getrandom(&r, sizeof r, 0);
            if (n == static_cast<ssize_t>(sizeof r))
                return r;
            if (n < 0 && errno == EINTR)
                continue;
            return std::nullopt;
        }
    }

}

Duration backoff(Duration base, Duration max, std::uint32_t attempt, double jitter)
{
    std::uint32_t const n = std::min<std::uint32_t>((attempt == 0 ? 1 : attempt) - 1, 16);
    auto const limit = Duration::max();
    Duration d = base.count() > (limit.count() >> n) ? limit : base * (std::int64_t(1) << n);
    d = std::min(d, max);
    // In ticks of double: a delay near the largest duration would not convert back.
    double const ticks = double(d.count()) * (1.0 + jitter);
    if (ticks >= double(limit.count()))
        return limit;
    return Duration(static_cast<Duration::rep>(ticks));
}

namespace {

    // Where a stream's live connection is bound: the context it was read on, while that lives.
    struct Link {
        std::mutex mutex;
        std::function<void()> drop; // closes the live connection; empty once the stream is gone
        asio::execution_context* context = nullptr; // the one it is bound to
    };

    // One per context a stream has been read on: when the context shuts down it closes the
    // connections still bound to it, so that a stream outliving that context holds none of
    // its sockets and simply reconnects when it is read again.
    class BoundStreams : public asio::execution_context::service {
    public:
        static inline asio::execution_context::id id;
        explicit BoundStreams(asio::execution_context& c)
            : service(c)
        {
        }

        void bind(std::shared_ptr<Link> const& link)
        {
            {
                std::lock_guard lock(link->mutex);
                if (link->context == &context())
                    return;
                link->context = &context();
            }
            std::lock_guard lock(m_mutex);
            std::erase_if(m_links, [](std::weak_ptr<Link> const& l) { return l.expired(); });
            m_links.push_back(link);
        }

    private:
        void shutdown() override
        {
            std::vector<std::weak_ptr<Link>> links;
            {
                std::lock_guard lock(m_mutex);
                links.swap(m_links);
            }
            for (auto const& weak : links) {
                auto link = weak.lock();
                if (!link)
                    continue;
                std::lock_guard lock(link->mutex);
                if (link->context != &context())
                    continue;
                link->context = nullptr;
                if (link->drop)
                    link->drop();
            }
        }

        std::mutex m_mutex;
        std::vector<std::weak_ptr<Link>> m_links;
    };

}

struct State::Impl {
    Impl(
        client::Client c, std::string p, client::Directory d, StreamOptions o, std::shared_ptr<LastEventId> l)
        : client(std::move(c))
        , path(std::move(p))
        , directory(d)
        , options(std::move(o))
        , last_event_id(std::move(l))
        , link(std::make_shared<Link>())
    {
        link->drop = [this] {
            body.reset();
            response.reset();
        };
    }
    ~Impl()
    {
        std::lock_guard lock(link->mutex);
        link->drop = nullptr;
        body.reset();
    }

    client::Client client;
    std::string path;
    client::Directory directory;
    StreamOptions options;
    std::shared_ptr<LastEventId> last_event_id;

    SseParser parser;
    // The messages of the last chunk read, handed out in order; then the error that
    // ended the stream, if one did.
    std::vector<SseMessage> messages;
    std::size_t delivered = 0;
    std::optional<Error> failure;
    std::optional<std::chrono::steady_clock::time_point> first_failure;
    std::optional<Duration> delay;
    std::uint32_t attempt = 0;
    std::uint32_t failures = 0;
    bool done = false;
    // The keep-alive rhythm of the live connection: the last keep-alive with nothing after it,
    // and the longest gap between two such.
    std::optional<std::chrono::steady_clock::time_point> keepalive_at;
    std::optional<Duration> rhythm;
    std::optional<Duration> bounded_by; // the bound of the read under way

    // The live response: the stream, its read buffer and the body parser.
    std::optional<beast::tcp_stream> body;
    beast::flat_buffer buffer;
    std::optional<bh::response_parser<bh::buffer_body>> response;
    // Body bytes are read in large pieces: a small read buffer costs a read, a timer
    // update and a poll for every few events.
    static constexpr std::size_t read_size = 64 * 1024;
    std::vector<char> chunk = std::vector<char>(read_size);
    std::shared_ptr<Link> link;

    std::string url() const { return client.base_url() + path; }
    std::chrono::steady_clock::time_point now() const
    {
        return options.seams.now ? options.seams.now() : std::chrono::steady_clock::now();
    }

    void tell(Disconnect const& d)
    {
        if (options.on_disconnect && *options.on_disconnect)
            (*options.on_disconnect)(d);
    }

    void schedule_backoff()
    {
        ++attempt;
        auto r = options.seams.random ? options.seams.random() : system_random();
        double jitter = r ? (double(*r) / 4294967295.0 - 0.5) * 0.5 : 0.0;
        delay = backoff(options.base_delay, options.max_delay, attempt, jitter);
    }

    void failed(Disconnect const& d)
    {
        tell(d);
        ++failures;
        if (!first_failure)
            first_failure = now();
        bool give_up = options.max_retries && failures >= *options.max_retries;
        if (options.give_up_after) {
            // A clock that went backwards counts as no time elapsed.
            auto elapsed = std::max(Duration(now() - *first_failure), Duration::zero());
            if (elapsed >= *options.give_up_after)
                give_up = true;
        }
        if (give_up) {
            done = true;
            return;
        }
        schedule_backoff();
    }

    void dropped(Disconnect const& d)
    {
        body.reset();
        response.reset();
        tell(d);
        schedule_backoff();
    }

    void bound(beast::tcp_stream& s) const
    {
        if (options.read_timeout)
            s.expires_after(*options.read_timeout);
        else
            s.expires_never();
    }

    // How long the live connection may stay silent.
    std::optional<Duration> silence() const
    {
        auto limit = options.read_timeout;
        if (rhythm && options.keepalive_misses) {
            auto misses = std::max<std::uint32_t>(*options.keepalive_misses, 1);
            // Saturating: a rhythm that overflows a multiple counts as none at all.
            Duration few = *rhythm > Duration::max() / misses ? Duration::max() : *rhythm * misses;
            few = std::max(few, options.keepalive_floor);
            limit = limit ? std::min(*limit, few) : few;
        }
        return limit;
    }

    void kept_alive()
    {
        auto t = now();
        if (keepalive_at) {
            auto gap = std::max(Duration(t - *keepalive_at), Duration::zero());
            rhythm = rhythm ? std::max(*rhythm, gap) : gap;
        }
        keepalive_at = t;
    }

    asio::awaitable<void> connect()
    {
        if (auto wait = std::exchange(delay, std::nullopt)) {
            asio::steady_timer timer(co_await asio::this_coro::executor, *wait);
            co_await timer.async_wait(use_tuple);
        }
        auto builder = client.request(client::Method::get, path, directory);
        builder.header("Accept", "text/event-stream");
        if (auto id = last_event_id->get())
            builder.header("Last-Event-ID", *id);
        if (builder.error()) {
            failure = Error { Error::Request { *builder.error() } };
            done = true;
            co_return;
        }
        auto target = http::parse_target(builder.url());
        if (!target) {
            failure = Error { Error::Request { target.error().text() } };
            done = true;
            co_return;
        }
        // Connecting and the reply's header are bounded by the read time-out as well:
        // a peer that accepts and says nothing is a failed attempt, not a hang.
        auto connected = co_await http::connect(*target, options.read_timeout);
        if (!connected) {
            failed({ Disconnect::Transport { connected.error().message() } });
            co_return;
        }
        beast::tcp_stream stream = std::move(*connected);
        auto req = http::make_request(builder, *target);
        bound(stream);
        if (auto [ec, n] = co_await bh::async_write(stream, req, use_tuple); ec) {
            failed({ Disconnect::Transport { ec.message() } });
            co_return;
        }
        buffer.clear();
        response.emplace();
        response->body_limit(boost::none);
        response->header_limit(64 * 1024);
        bound(stream);
        if (auto [ec, n] = co_await bh::async_read_header(stream, buffer, *response, use_tuple); ec) {
            response.reset();
            failed({ Disconnect::Transport { ec.message() } });
            co_return;
        }
        auto const status = static_cast<std::uint16_t>(response->get().result_int());
        if (status >= 200 && status <= 299)
            opened(std::move(stream));
        else
            refused(status);
    }

    // The stream accepted: its body is read from here on, and the attempts start again.
    void opened(beast::tcp_stream stream)
    {
        buffer.reserve(read_size);
        asio::use_service<BoundStreams>(asio::query(stream.get_executor(), asio::execution::context))
            .bind(link);
        body.emplace(std::move(stream));
        parser.reset();
        keepalive_at.reset();
        rhythm.reset();
        attempt = 0;
        failures = 0;
        first_failure.reset();
    }

    // Refused: for good where the server says the stream is not ours or not there, else tried again.
    void refused(std::uint16_t status)
    {
        response.reset();
        if (status == 401 || status == 403 || status == 404) {
            failure = Error { Error::StreamRejected { url(), status } };
            done = true;
            return;
        }
        failed({ Disconnect::Status { status } });
    }

    asio::awaitable<void> read_chunk()
    {
        auto& b = response->get().body();
        b.data = chunk.data();
        b.size = chunk.size();
        bounded_by = silence();
        auto const started = std::chrono::steady_clock::now();
        if (bounded_by)
            body->expires_after(*bounded_by);
        else
            body->expires_never();
        auto [ec, n] = co_await bh::async_read_some(*body, buffer, *response, use_tuple);
        (void)n;
        if (ec == bh::error::need_buffer)
            ec = {};
        std::size_t const got = chunk.size() - b.size;
        if (got > 0) {
            messages.clear();
            delivered = 0;
            parser.feed(std::string_view(chunk.data(), got), messages);
            for (auto const& m : messages) {
                // An id that no header could carry is not kept: the resume point stays
                // at the last good id instead of breaking every later reconnect.
                if (m.id && http::valid_header_value(*m.id)) {
                    std::lock_guard lock(last_event_id->mutex);
                    last_event_id->id = *m.id;
                }
            }
        }
        // On the runtime's two threads the stream's own timer can close the socket and the read
        // see it canceled before it is told why: a cancel past the deadline is that time-out.
        bool late = bounded_by && std::chrono::steady_clock::now() - started >= *bounded_by;
        if (ec == beast::error::timeout || (ec == asio::error::operation_aborted && late))
            dropped({ Disconnect::TimedOut { bounded_by.value_or(Duration::zero()) } });
        else if (ec)
            dropped({ Disconnect::Transport { ec.message() } });
        else if (response->is_done())
            dropped({ Disconnect::Closed {} });
    }
};

State::State(client::Client client, std::string path, client::Directory directory, StreamOptions options,
    std::shared_ptr<LastEventId> last)
    : m(std::make_unique<Impl>(
        std::move(client), std::move(path), directory, std::move(options), std::move(last)))
{
}

State::~State() = default;

std::string State::url() const
{
    return m->url();
}

void State::kept_alive()
{
    m->kept_alive();
}

void State::heard()
{
    m->keepalive_at.reset();
}

asio::awaitable<std::optional<std::variant<SseMessage, Error>>> State::next()
{
    for (;;) {
        if (m->delivered < m->messages.size()) {
            auto& message = m->messages[m->delivered++];
            // Dropped for its size: told in its place, and the stream goes on.
            if (message.oversized)
                co_return Error { Error::Decode { m->url(), 200, std::string(),
                    { "an event longer than " + std::to_string(SseParser::line_limit >> 20)
                            + " MiB was dropped",
                        std::nullopt } } };
            co_return std::move(message);
        }
        if (m->failure) {
            Error e = std::move(*m->failure);
            m->failure.reset();
            co_return e;
        }
        if (m->done)
            co_return std::nullopt;
        if (!m->body)
            co_await m->connect();
        else
            co_await m->read_chunk();
    }
}

}
