/*
 * Turns a request for the engine API into one HTTP/1.1 exchange over plain TCP and reads the
 * answer whole. A RequestBuilder gathers method, URL, headers and body, and holds on to its first
 * error; Client::send_raw converts it to a Beast request, takes a pooled socket or connects, and
 * sorts the outcome into a Reply or an Error. Copies of a Client share one Shared, whose mutex
 * guards the list of idle sockets, while directory and time limit belong to the copy. The helpers
 * in detail judge an accepted body, where a blank one counts as JSON null.
 */
#include <sdk/http.hpp>
#include <sdk/use_tuple.hpp>

#include <base/json/query.hpp>
#include <base/text.hpp>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>
#include <sys/socket.h>
#include <unistd.h>

namespace velquin::http {

// Refuses control bytes other than tab, so a CR or LF inside a value cannot end the header line
// and begin another. Reading as unsigned char matters: UTF-8 bytes from 0x80 up pass, where a
// signed char would make them negative and refuse them. An empty value is valid.
bool valid_header_value(std::string_view v)
{
    for (unsigned char c : v)
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    return true;
}

namespace {
    using tcp = asio::ip::tcp;
}

base::Expected<Target> parse_target(std::string const& url)
{
    auto invalid = [&](std::string why) {
        return std::unexpected(
            base::Error(base::ErrorKind::other, "invalid URL " + base::text::quoted(url), std::move(why)));
    };
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        return invalid(parsed.error().message());
    auto const& u = *parsed;
    if (u.scheme() != "http")
        return invalid("the scheme must be http");
    Target t;
    // The resolver wants an IPv6 address without its brackets, so "[::1]" becomes "::1" here; the
    // Host header below keeps them.
    t.host = u.host_type() == boost::urls::host_type::ipv6 ? std::string(u.encoded_host_address())
                                                           : std::string(u.encoded_host());
    if (t.host.empty())
        return invalid("empty host");
    t.port = u.has_port() && !u.port().empty() ? std::string(u.port()) : "80";
    t.host_header = std::string(u.encoded_host_and_port());
    t.target = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
    if (u.has_query())
        t.target += "?" + std::string(u.encoded_query());
    return t;
}

beast::http::request<beast::http::string_body> make_request(client::RequestBuilder const& b, Target const& t)
{
    using beast::http::verb;
    // Indexed by the value of client::Method, so the order must match the enum; a method added
    // there needs its entry here, or the index runs past the end.
    verb const verbs[] = { verb::get, verb::post, verb::put, verb::patch, verb::delete_ };
    beast::http::request<beast::http::string_body> req { verbs[static_cast<int>(b.method())], t.target, 11 };
    req.set(beast::http::field::host, t.host_header);
    req.set(beast::http::field::authorization, b.authorization());
    // insert adds a line where set would replace one, so a header name given twice is sent twice.
    for (auto const& [name, value] : b.headers())
        req.insert(name, value);
    if (b.body())
        req.body() = *b.body();
    // A POST or PUT without a body still goes through prepare_payload, which writes
    // Content-Length: 0 for it; a GET without a body carries no length.
    if (b.body() || b.method() == client::Method::post || b.method() == client::Method::put
        || b.method() == client::Method::patch)
        req.prepare_payload();
    return req;
}

// Tries the resolved addresses in turn and returns the first that connects. When none does, the
// caller gets the error of the last one tried.
asio::awaitable<std::expected<beast::tcp_stream, boost::system::error_code>> connect(
    Target const& t, std::optional<std::chrono::steady_clock::duration> timeout)
{
    auto executor = co_await asio::this_coro::executor;
    tcp::resolver resolver(executor);
    auto [rec, endpoints] = co_await resolver.async_resolve(t.host, t.port, use_tuple);
    if (rec)
        co_return std::unexpected(rec);
    // This value stands only if the resolver succeeds with an empty list.
    boost::system::error_code last = asio::error::host_not_found;
    for (auto const& entry : endpoints) {
        auto endpoint = entry.endpoint();
        // Opened close-on-exec ourselves: Asio would leave the socket to the engine child.
        int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            last = boost::system::error_code(errno, boost::system::system_category());
            continue;
        }
        tcp::socket socket(executor);
        boost::system::error_code ec;
        socket.assign(endpoint.protocol(), fd, ec);
        // A failed assign leaves the descriptor with this function, so it is closed by hand; after
        // a good one the socket owns it.
        if (ec) {
            ::close(fd);
            last = ec;
            continue;
        }
        beast::tcp_stream stream(std::move(socket));
        if (timeout)
            stream.expires_after(*timeout);
        auto [cec] = co_await stream.async_connect(endpoint, use_tuple);
        if (!cec) {
            // Lifts the timer set for connecting, which would otherwise go on to cut off the
            // exchange; connect_unless_pooled then sets the deadline for the rest.
            stream.expires_never();
            // Turns Nagle's delay off so that small writes leave at once. The error code is not
            // looked at: the connection works without the option.
            stream.socket().set_option(tcp::no_delay(true), ec);
            co_return stream;
        }
        last = cec;
    }
    co_return std::unexpected(last);
}

}

namespace velquin::client {

namespace {

    // Counted over all hosts together, not for each key.
    constexpr std::size_t max_idle = 32;
    constexpr auto idle_lifetime = std::chrono::seconds(90);
    // 512 times 1,048,576, that is 536,870,912 bytes, given to the parser as the cap on a reply's
    // body.
    constexpr std::uint64_t body_limit = 512ull << 20;

    // Accepts the characters of an HTTP token: visible ASCII without the separators. "X-Id"
    // passes; "X Id", "X:Id" and an empty name do not.
    bool valid_header_name(std::string_view n)
    {
        if (n.empty())
            return false;
        for (unsigned char c : n)
            if (c <= 0x20 || c >= 0x7F
                || std::string_view("\"(),/:;<=>?@[\\]{}").find(char(c)) != std::string_view::npos)
                return false;
        return true;
    }

    std::string trim_slashes(std::string s)
    {
        while (!s.empty() && s.back() == '/')
            s.pop_back();
        return s;
    }

    // The pool keeps bare descriptors, but Asio's assign asks for the protocol, so the family is
    // read back from the socket. A failed lookup counts as IPv4.
    http::asio::ip::tcp fd_protocol(int fd)
    {
        sockaddr_storage addr {};
        socklen_t len = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.ss_family == AF_INET6)
            return http::asio::ip::tcp::v6();
        return http::asio::ip::tcp::v4();
    }

    // Peeks without blocking. Only "nothing to read yet" means usable: a result of 0 says the peer
    // has closed, and a waiting byte belongs to no request, so it would be taken for the next
    // answer.
    bool alive(int fd)
    {
        char byte;
        ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

}

std::string_view method_name(Method m)
{
    // Same order as the Method enum, which is the index.
    constexpr std::string_view names[] = { "GET", "POST", "PUT", "PATCH", "DELETE" };
    return names[static_cast<int>(m)];
}

bool is_loopback(std::string_view url)
{
    if (auto scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    // Cut before the search for "@", so that an address or an "@" in the path or query has no say.
    std::string_view authority = url.substr(0, url.find_first_of("/?"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host;
    if (authority.starts_with('[')) {
        host = authority.substr(0, authority.find(']'));
        while (host.starts_with('['))
            host.remove_prefix(1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    // Compared as written, case included; the whole 127 block is matched by its prefix.
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

RequestBuilder::RequestBuilder(Method method, std::string url)
    : m_method(method)
    , m_url(std::move(url))
{
}

// The first error wins and later ones are dropped. The builder goes on taking calls, and send_raw
// returns the error before it opens a connection.
void RequestBuilder::fail(std::string message)
{
    if (!m_error)
        m_error = std::move(message);
}

// Sets the fragment aside and puts it back at the end, so that the pair lands in the query: "/a#f"
// with k and v becomes "/a?k=v#f".
RequestBuilder& RequestBuilder::query(std::string_view name, std::string_view value)
{
    auto hash = m_url.find('#');
    std::string fragment = hash == std::string::npos ? "" : m_url.substr(hash);
    if (hash != std::string::npos)
        m_url.resize(hash);
    // Searched only after the fragment is gone, since a "?" inside the fragment would wrongly
    // choose "&".
    m_url += m_url.find('?') == std::string::npos ? '?' : '&';
    base::json::append_form_encoded(m_url, name);
    m_url += '=';
    base::json::append_form_encoded(m_url, value);
    m_url += fragment;
    return *this;
}

// A refused header is not added, and its value is kept out of the message. The name is checked
// first, so the second message can show it unquoted.
RequestBuilder& RequestBuilder::header(std::string_view name, std::string_view value)
{
    if (!valid_header_name(name))
        fail("invalid header name " + base::text::quoted(name));
    else if (!http::valid_header_value(value))
        fail("invalid value for header " + std::string(name));
    else
        m_headers.emplace_back(std::string(name), std::string(value));
    return *this;
}

// Held apart from m_headers, which debug() prints. A later call replaces the earlier value.
RequestBuilder& RequestBuilder::authorization(std::string_view value)
{
    // The value is the bearer token: the error names the header, never the value.
    if (!http::valid_header_value(value))
        fail("invalid value for header Authorization");
    else
        m_authorization = std::string(value);
    return *this;
}

RequestBuilder& RequestBuilder::json(base::json::Value const& v)
{
    return body(base::json::write(v), "application/json");
}

RequestBuilder& RequestBuilder::body(std::string text, std::string_view content_type)
{
    m_body = std::move(text);
    return header("Content-Type", content_type);
}

// The token is replaced by the word Sensitive and the body by its size. The URL and the other
// headers are printed as they are, so whatever they hold shows.
std::string RequestBuilder::debug() const
{
    std::string out = "RequestBuilder { method: " + std::string(method_name(m_method))
        + ", url: " + base::text::quoted(m_url) + ", headers: [Authorization: Sensitive";
    for (auto const& [name, value] : m_headers)
        out += ", " + name + ": " + base::text::quoted(value);
    out += "]";
    if (m_body)
        out += ", body: " + std::to_string(m_body->size()) + " bytes";
    if (m_error)
        out += ", error: " + base::text::quoted(*m_error);
    return out + " }";
}

Shared::Shared(std::string base_url, std::string token)
    : m_base_url(std::move(base_url))
    , m_token(std::move(token))
{
}

// Descriptors in the list belong to Shared; those handed out by take_idle have left it, so none is
// closed twice.
Shared::~Shared()
{
    for (auto const& idle : m_idle)
        ::close(idle.fd);
}

// Removes a matching connection from the list and returns it, or -1 if none is fit. From then on
// the caller owns the descriptor and must close it or give it back.
int Shared::take_idle(std::string const& key)
{
    std::lock_guard lock(m_mutex);
    auto now = http::Clock::now();
    while (!m_idle.empty()) {
        // Newest first: it is the likeliest to be still open.
        auto it = m_idle.end();
        // put_idle appends, so the last match is the newest.
        for (auto k = m_idle.begin(); k != m_idle.end(); ++k)
            if (k->key == key)
                it = k;
        if (it == m_idle.end())
            return -1;
        Idle idle = *it;
        m_idle.erase(it);
        // An entry too old or closed by the peer is closed here and the search goes on with the
        // next older one. Each round removes an entry or returns, so the loop ends.
        if (now - idle.since < idle_lifetime && alive(idle.fd))
            return idle.fd;
        ::close(idle.fd);
    }
    return -1;
}

// Takes ownership of the descriptor. The key must be built as send_raw builds it, or take_idle
// will not find the entry.
void Shared::put_idle(std::string const& key, int fd)
{
    std::lock_guard lock(m_mutex);
    // Entries are appended, so the front one has been idle longest and makes room.
    if (m_idle.size() >= max_idle) {
        ::close(m_idle.front().fd);
        m_idle.erase(m_idle.begin());
    }
    m_idle.push_back({ key, fd, http::Clock::now() });
}

Client::Client(std::string base_url, std::string token)
    : m_shared(std::make_shared<Shared>(trim_slashes(std::move(base_url)), std::move(token)))
{
}

std::string const& Client::base_url() const
{
    return m_shared->base_url();
}

Client Client::with_directory(std::string directory) const
{
    Client copy = *this;
    // An empty name becomes no directory at all, so request() adds no pair rather than an empty
    // one.
    copy.m_directory = directory.empty() ? std::nullopt : std::optional<std::string>(std::move(directory));
    return copy;
}

Client Client::with_time_limit(std::optional<std::chrono::steady_clock::duration> limit) const
{
    Client copy = *this;
    copy.m_time_limit = limit;
    return copy;
}

// Joins base URL and path as text, with no parsing yet. The directory pair follows a query already
// in the path: "/find?q=1" with "/d" gives "/find?q=1&directory=%2Fd".
RequestBuilder Client::request(Method method, std::string_view path, Directory directory) const
{
    RequestBuilder b(method, m_shared->base_url() + std::string(path));
    b.authorization("Bearer " + m_shared->token());
    if (directory == Directory::send && m_directory)
        b.query("directory", *m_directory);
    return b;
}

namespace {

    // One deadline for the whole exchange: connecting, sending and the whole answer.
    struct Deadline {
        // A fixed point in time, empty without a limit; a second round of send_raw therefore gets
        // only what the first left over.
        std::optional<http::Clock::time_point> until;

        // The time limit's end is told as the system's "timed out", which the display text names.
        // On the runtime's two threads the stream's timer can close the socket and the operation see
        // it canceled before it is told why: a cancel past the deadline is that time-out.
        std::error_code transport(boost::system::error_code ec) const
        {
            bool late = until && http::Clock::now() >= *until;
            if (ec == http::beast::error::timeout || (ec == asio::error::operation_aborted && late))
                return std::make_error_code(std::errc::timed_out);
            return ec;
        }
        std::optional<http::Clock::duration> left() const
        {
            if (!until)
                return std::nullopt;
            // A deadline already passed gives zero, never a negative duration.
            return std::max(http::Clock::duration::zero(), *until - http::Clock::now());
        }
    };

    // A pooled connection's socket into the stream; false, and the socket closed, where it cannot be taken.
    template<typename Executor>
    bool adopt_idle(std::optional<http::beast::tcp_stream>& stream, int fd, Executor const& executor)
    {
        http::asio::ip::tcp::socket socket(executor);
        boost::system::error_code ec;
        socket.assign(fd_protocol(fd), fd, ec);
        // take_idle has handed the descriptor over, so it is closed here. The stream stays empty,
        // which makes connect_unless_pooled open a new connection.
        if (ec) {
            ::close(fd);
            return false;
        }
        stream.emplace(std::move(socket));
        return true;
    }

    // A fresh connection unless one was taken from the pool, the deadline on it: the failure, if any.
    asio::awaitable<std::optional<std::error_code>> connect_unless_pooled(
        std::optional<http::beast::tcp_stream>& stream, http::Target const& target, Deadline const& deadline)
    {
        if (!stream) {
            auto connected = co_await http::connect(target, deadline.left());
            if (!connected)
                co_return deadline.transport(connected.error());
            stream.emplace(std::move(*connected));
        }
        // Needed for pooled and fresh streams alike: the one has no timer yet, the other had its
        // timer lifted in connect.
        if (deadline.until)
            stream->expires_at(*deadline.until);
        co_return std::nullopt;
    }

    // The answer read whole: a reply, a refusal with what the server said, or an answer cut short.
    std::expected<Reply, Error> reply_of(
        std::uint16_t status, boost::system::error_code ec, std::string& url, std::string& body)
    {
        // The status is judged before the read error: a 500 cut short is still a refusal, told
        // without its partial body. Only a 2xx answer can be reported as truncated.
        if (status < 200 || status > 299)
            return std::unexpected(
                error::refusal(status, url, ec ? std::string_view() : std::string_view(body)));
        if (ec)
            return std::unexpected(Error { Error::Truncated { url, status, ec } });
        return Reply { status, std::move(url), std::move(body) };
    }

    // The stream's socket, given up for the pool (-1 where it cannot be).
    int released(http::beast::tcp_stream& stream)
    {
        stream.expires_never();
        boost::system::error_code ec;
        // release gives the descriptor up without closing it, so the connection outlives the
        // stream and the caller owns it.
        int fd = stream.socket().release(ec);
        return ec ? -1 : fd;
    }

} // namespace

// Takes the builder by value, so the coroutine owns it across suspensions. The Client itself is
// reached through this and must live until the awaitable has finished.
asio::awaitable<std::expected<Reply, Error>> Client::send_raw(RequestBuilder builder) const
{
    namespace beast = http::beast;
    namespace bh = beast::http;
    if (builder.error())
        co_return std::unexpected(Error { Error::Request { *builder.error() } });
    std::string url = builder.url();
    auto target = http::parse_target(url);
    if (!target)
        co_return std::unexpected(Error { Error::Request { target.error().text() } });
    auto req = http::make_request(builder, *target);
    // The pool's key; "h" and port 80 give "h:80", whether or not the URL named the port.
    std::string const key = target->host + ":" + target->port;
    auto executor = co_await asio::this_coro::executor;
    Deadline deadline;
    if (m_time_limit)
        deadline.until = http::Clock::now() + *m_time_limit;
    auto transport = [&](boost::system::error_code ec) { return deadline.transport(ec); };

    // A pooled connection the peer closed meanwhile fails before any reply byte;
    // only then is the request sent again, on a fresh connection.
    bool const idempotent = req.method() != bh::verb::post && req.method() != bh::verb::patch;
    // Runs at most twice: each continue needs reused, which only round 0 can set. The stream is
    // local to the round, so a failed pooled socket is closed before the next connect.
    for (int round = 0;; ++round) {
        std::optional<beast::tcp_stream> stream;
        bool reused = false;
        // A request that must not run twice goes on a fresh connection: a pooled one may have been
        // closed by the peer in the moment it was taken, and such a failure is not retried.
        if (round == 0 && idempotent)
            if (int fd = m_shared->take_idle(key); fd >= 0)
                reused = adopt_idle(stream, fd, executor);
        if (auto failed = co_await connect_unless_pooled(stream, *target, deadline))
            co_return std::unexpected(Error { Error::Transport { url, *failed } });
        auto wec = std::get<0>(co_await bh::async_write(*stream, req, use_tuple));
        if (wec) {
            // A pooled connection the peer closed is tried again; one that timed out is not.
            if (reused && transport(wec) != std::errc::timed_out)
                continue;
            co_return std::unexpected(Error { Error::Transport { url, transport(wec) } });
        }
        beast::flat_buffer buffer;
        bh::response_parser<bh::string_body> parser;
        parser.header_limit(64 * 1024);
        parser.body_limit(body_limit);
        // The header is read apart from the body: a failure here has no status and is a transport
        // error, while a later one is judged by reply_of with the status known.
        auto hec = std::get<0>(co_await bh::async_read_header(*stream, buffer, parser, use_tuple));
        if (hec) {
            // Sent again only when sending it twice does what once does: the peer may have read a
            // POST (a prompt, a new session) before it closed, and would run it twice.
            if (reused && idempotent && transport(hec) != std::errc::timed_out && buffer.size() == 0
                && !parser.got_some())
                continue;
            co_return std::unexpected(Error { Error::Transport { url, transport(hec) } });
        }
        auto const status = static_cast<std::uint16_t>(parser.get().result_int());
        auto bec = std::get<0>(co_await bh::async_read(*stream, buffer, parser, use_tuple));
        auto reply = reply_of(status, bec, url, parser.get().body());
        // Only an accepted, complete answer with nothing left in the buffer returns its socket;
        // surplus bytes would be read as the start of the next reply. A refused request thus gives
        // up its connection.
        if (reply && parser.keep_alive() && buffer.size() == 0)
            if (int fd = released(*stream); fd >= 0)
                m_shared->put_idle(key, fd);
        co_return reply;
    }
}

namespace detail {

    // Form feed counts as blank here though JSON does not allow it: a body of just "\f" is null,
    // while "\ftrue" goes to the parser and fails. An empty body is blank.
    bool is_blank(std::string_view body)
    {
        for (char c : body)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r')
                return false;
        return true;
    }

    // The body can hold arbitrary bytes, so it is made valid UTF-8 before it goes into an error
    // that may be displayed.
    Error decode_error(Reply const& reply, base::json::ReadError source)
    {
        return Error { Error::Decode {
            reply.url, reply.status, base::text::lossy_utf8(reply.body), std::move(source) } };
    }

    std::expected<void, Error> decode_nothing(Reply const& reply)
    {
        std::string_view text
            = is_blank(reply.body) ? std::string_view("null") : std::string_view(reply.body);
        auto value = base::json::parse(text);
        if (!value)
            return std::unexpected(decode_error(reply, std::move(value).error()));
        // Valid JSON other than null is refused too: "{}" gives "invalid type: map, expected
        // unit".
        if (!value->is_null())
            return std::unexpected(decode_error(
                reply, { base::json::invalid_type(base::json::describe(*value), "unit"), std::nullopt }));
        return {};
    }

}

}
