/*
 * Serves the DevTools protocol on a loopback port: one thread accepts, and each connection gets
 * its own thread that reads the HTTP request and either answers it or upgrades it to a WebSocket.
 * An upgraded connection adds a writer thread fed by a queue; parsed messages go to the window
 * through `MsgTx`, and its answers come back through `Hub::send`. The `Hub` is the shared state,
 * with the slots under one lock, the live WebSockets under another and an atomic sum of the bytes
 * held. `Hub::admit` issues a ticket for each accepted socket, and `Hub::leave` must give it back
 * before that socket is closed.
 */
#include <app/devtools/server.hpp>

#include <base/base64.hpp>
#include <base/text.hpp>

#include <openssl/sha.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cdp_server {

namespace {

    // Guards `g_started`, which the first successful `start` fills and later ones leave as it is.
    std::mutex g_started_lock;
    std::optional<Started> g_started;

    // Only ASCII letters, digits, "-" and "_" pass, so a session name can be put into a URL
    // without escaping.
    bool name_char(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_';
    }

    // The blanks are spelled out, so the result does not depend on the locale and a byte above
    // 0x7f is simply not a blank.
    bool space(char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    }

    // The result points into the caller's memory and must not outlive it; a text of blanks alone
    // gives an empty view.
    std::string_view strip(std::string_view s)
    {
        while (!s.empty() && space(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && space(s.back()))
            s.remove_suffix(1);
        return s;
    }

    // Folds ASCII letters only, which is enough for header names; other bytes must match exactly.
    bool iequals(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z')
                x = char(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z')
                y = char(y - 'A' + 'a');
            if (x != y)
                return false;
        }
        return true;
    }

    // Reads from a socket through a buffer, with a deadline while the request arrives.
    class Reader {
    public:
        // The descriptor is borrowed: the reader never closes it, and whoever made the reader must
        // keep it open.
        explicit Reader(int fd)
            : m_fd(fd)
        {
        }
        // The deadline is a point in time, not a span per read, so a client that sends one byte at
        // a time gains nothing by it. An empty value lets reads wait without end.
        void set_deadline(std::optional<std::chrono::steady_clock::time_point> d) { m_deadline = d; }

        // A line with its "\n"; none on an error, the end, the deadline or a line over `max`.
        std::optional<std::string> line(std::size_t max)
        {
            std::string out;
            for (;;) {
                if (m_pos == m_len && !fill())
                    return std::nullopt;
                char c = m_buf[m_pos++];
                out.push_back(c);
                if (c == '\n')
                    return out;
                // The newline is tested first, so a line may be exactly `max` bytes with its "\n":
                // with 4, "abc\n" is returned and "abcd" fails.
                if (out.size() >= max)
                    return std::nullopt;
            }
        }

        // Up to `n` bytes, at least one: what is buffered, else what one read brings.
        ssize_t some(char* out, std::size_t n)
        {
            if (m_pos == m_len) {
                // A request at least as large as the buffer skips it and saves a copy. This path
                // returns 0 at the end of the stream while a failed `fill` gives -1, so callers
                // must test for `<= 0`.
                if (n >= sizeof m_buf)
                    return recv_some(out, n);
                if (!fill())
                    return -1;
            }
            auto take = std::min(n, m_len - m_pos);
            std::memcpy(out, m_buf + m_pos, take);
            m_pos += take;
            return ssize_t(take);
        }

        // Fills all `n` bytes or returns false, with `out` perhaps partly written. For 10000 bytes
        // with 100 buffered, it copies the 100, reads straight into `out` while 8192 or more are
        // missing, and takes the rest through the buffer.
        bool exact(char* out, std::size_t n)
        {
            while (n > 0) {
                if (m_pos == m_len) {
                    // Large payloads go straight to their buffer.
                    if (n >= sizeof m_buf) {
                        auto got = recv_some(out, n);
                        if (got <= 0)
                            return false;
                        out += got;
                        n -= std::size_t(got);
                        continue;
                    }
                    if (!fill())
                        return false;
                }
                auto take = std::min(n, m_len - m_pos);
                std::memcpy(out, m_buf + m_pos, take);
                m_pos += take;
                out += take;
                n -= take;
            }
            return true;
        }

    private:
        // Overwrites the buffer from its start, so it may be called only when `m_pos == m_len`;
        // otherwise unread bytes would be lost. A failure leaves both positions alone and the
        // buffer stays empty.
        bool fill()
        {
            auto got = recv_some(m_buf, sizeof m_buf);
            if (got <= 0)
                return false;
            m_pos = 0;
            m_len = std::size_t(got);
            return true;
        }

        ssize_t recv_some(char* out, std::size_t n)
        {
            for (;;) {
                // The time left is worked out again on each pass, so an interrupted poll does not
                // start the wait over.
                if (m_deadline) {
                    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        *m_deadline - std::chrono::steady_clock::now());
                    // Less than a whole millisecond left counts as expired. The test also keeps a
                    // negative timeout from `poll`, which would take it as "wait forever".
                    if (left.count() <= 0)
                        return -1;
                    pollfd p { m_fd, POLLIN, 0 };
                    int r = ::poll(&p, 1, int(left.count()));
                    if (r < 0 && errno == EINTR)
                        continue;
                    if (r <= 0)
                        return -1;
                }
                auto got = ::recv(m_fd, out, n, 0);
                if (got < 0 && errno == EINTR)
                    continue;
                return got;
            }
        }

        int m_fd;
        // Bytes from `m_pos` to `m_len` are received but not yet read. They may already belong to
        // the first WebSocket frame when the headers end, which is why the same reader must serve
        // both phases.
        char m_buf[8192];
        std::size_t m_pos = 0, m_len = 0;
        std::optional<std::chrono::steady_clock::time_point> m_deadline;
    };

    // Loops because a send may take only part of the bytes. MSG_NOSIGNAL turns a vanished peer
    // into an error return; without it SIGPIPE could end the whole process.
    bool write_all(int fd, char const* p, std::size_t n)
    {
        while (n > 0) {
            auto sent = ::send(fd, p, n, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            p += sent;
            n -= std::size_t(sent);
        }
        return true;
    }

    // The listener binds to port 0 and the kernel picks the real one, so the number has to be
    // asked back from the socket.
    std::optional<int> local_port(int fd)
    {
        sockaddr_in addr {};
        socklen_t len = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return std::nullopt;
        return int(ntohs(addr.sin_port));
    }

    // The length counts the bytes of the written JSON, and the connection is announced as closing
    // because `serve` answers one request per connection.
    void respond(int fd, char const* status, base::json::Value const& body)
    {
        auto text = base::json::write(body);
        std::string out = std::string("HTTP/1.1 ") + status + "\r\nContent-Type: application/json\r\n"
            + "Content-Length: " + std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
        (void)write_all(fd, out.data(), out.size());
    }

    // After the upgrade this thread alone writes to the socket, so an answer and a pong cannot mix
    // their bytes. It owns `fd` and closes it at the end, which comes when the senders of the
    // queue are gone, a write fails or a close frame is out.
    void write_loop(base::Receiver<Out> rx, int fd, std::shared_ptr<Unsent> unsent, std::shared_ptr<Hub> hub)
    {
        while (auto item = rx.recv()) {
            std::string payload = std::move(item->bytes);
            struct Written {
                Unsent& u;
                Hub& hub;
                std::size_t n;
                bool held;
                ~Written()
                {
                    u.bytes -= n;
                    if (held)
                        hub.release(n);
                }
            } written { *unsent, *hub, payload.size(), item->held };
            // The top bit marks a complete message and the low four bits are the opcode: 0x81 is
            // text (1), 0x8A a pong (10) and 0x88 a close (8). Nothing is sent in fragments.
            std::uint8_t first = 0x81;
            if (item->kind == Out::Kind::pong)
                first = 0x8A;
            else if (item->kind == Out::Kind::close)
                first = 0x88;
            auto header = frame_header(first, payload.size());
            if (!write_all(fd, header.data(), header.size())
                || !write_all(fd, payload.data(), payload.size()))
                break;
            // No frame may follow a close frame in the WebSocket protocol, so whatever is still
            // queued is not sent.
            if (item->kind == Out::Kind::close)
                break;
        }
        ::close(fd);
    }

    // The code goes out high byte first: 1009 is 0x03F1 and becomes the bytes 03 F1.
    std::string close_payload(int code)
    {
        std::string p;
        p.push_back(char((code >> 8) & 0xff));
        p.push_back(char(code & 0xff));
        return p;
    }

    // `done` means the whole payload is there, `ended` that the connection failed or closed first,
    // and `over` that the hub's sum has no room.
    enum class Read : std::uint8_t { done, ended, over };

    // A frame's payload as it arrives: memory follows the bytes received, never the length a
    // header announces, and each step is taken from the hub's sum first (`held` keeps count).
    Read payload_of(Reader& in, std::uint64_t length, std::string& out, Hub& hub, std::size_t& held)
    {
        constexpr std::size_t step = std::size_t(1) << 20;
        std::size_t have = 0;
        out.clear();
        while (have < length) {
            auto want = std::size_t(std::min<std::uint64_t>(length - have, step));
            // Room is taken for a full step before memory grows, then the unused part is given
            // back. If a step of 1048576 brings 300000 bytes, 748576 are released and `held` has
            // grown by 300000.
            if (!hub.hold(want))
                return Read::over;
            held += want;
            out.resize(have + want);
            auto got = in.some(out.data() + have, want);
            // The step stays in `held` on this path; the caller's guard releases it when the
            // connection ends.
            if (got <= 0)
                return Read::ended;
            have += std::size_t(got);
            out.resize(have);
            hub.release(want - std::size_t(got));
            held -= want - std::size_t(got);
        }
        return Read::done;
    }

    // The head of one frame: its flags, opcode and payload length.
    struct FrameHead {
        bool fin = false;
        int opcode = 0;
        bool masked = false;
        std::uint64_t length = 0;
    };

    // Reads up to the end of the length and no further. The mask key of a masked frame is still in
    // the stream and the caller must read it next.
    std::optional<FrameHead> read_head(Reader& in)
    {
        unsigned char head[2];
        if (!in.exact(reinterpret_cast<char*>(head), 2))
            return std::nullopt;
        FrameHead h { bool(head[0] & 0x80), head[0] & 0x0f, bool(head[1] & 0x80),
            std::uint64_t(head[1] & 0x7f) };
        // A 7-bit length of 126 means that two length bytes follow, and 127 that eight do, high
        // byte first: 126 with the bytes 01 00 gives 256.
        if (h.length == 126) {
            unsigned char b[2];
            if (!in.exact(reinterpret_cast<char*>(b), 2))
                return std::nullopt;
            h.length = (std::uint64_t(b[0]) << 8) | b[1];
        } else if (h.length == 127) {
            unsigned char b[8];
            if (!in.exact(reinterpret_cast<char*>(b), 8))
                return std::nullopt;
            h.length = 0;
            for (auto c : b)
                h.length = (h.length << 8) | c;
        }
        return h;
    }

    // The ping's bytes go back as they came, binary or not; false when the client pings and never
    // reads, which closes it like one that never reads its answers.
    bool pong(std::string payload, OutTx& own, Unsent& unsent, Limits const& limits)
    {
        auto queued = unsent.bytes.load();
        // The bound applies only when something is already waiting, so a single large pong passes
        // on an empty queue.
        if (queued > 0 && queued + payload.size() > limits.unsent)
            return false;
        auto n = payload.size();
        // Counted before the send, because the writer may take the item and subtract its bytes at
        // once. If the queue is gone the count is undone and the result is still true.
        unsent.bytes += n;
        if (!own.send(Out { Out::Kind::pong, std::move(payload) }))
            unsent.bytes -= n;
        return true;
    }

    // A whole message for the window, its bytes counted against the connection's bounds; false
    // when it floods past them (told 1008) or the window is gone.
    bool hand_over(std::string text, std::size_t& held, std::uint64_t id,
        std::optional<std::string> const& route, OutTx& own, Unsent& unsent, MsgTx& tx, Limits const& limits)
    {
        auto value = base::json::parse(text);
        // Text that is not JSON is dropped without ending the connection. `held` stays as it was,
        // and the caller releases it.
        if (!value)
            return true;
        // A message with an id expects an answer and counts as unanswered until `Hub::send` sees
        // one go back; one without an id counts only by its bytes.
        bool asks = value->is_object() && value->as_object().contains("id");
        if (unsent.unread.load() + held > limits.unread
            || (asks && unsent.unanswered.load() >= limits.unanswered)) {
            (void)own.send(Out { Out::Kind::close, close_payload(1008) });
            return false;
        }
        // Both counts go up before the message is sent, since the window may take it and call
        // `Hub::taken` from its own thread right away.
        unsent.unread += held;
        if (asks)
            ++unsent.unanswered;
        // From here the message holds its bytes until the window takes it (`Hub::taken`).
        auto bytes = std::exchange(held, 0);
        return tx.send(Msg { Msg::Cdp { route, std::move(*value), id, bytes } });
    }

    // The frames of one WebSocket, until it ends; what it holds of the hub's sum is given back.
    void websocket(Reader& in, std::uint64_t id, std::optional<std::string> const& route, OutTx& own,
        Unsent& unsent, MsgTx& tx, Limits const& limits, Hub& hub)
    {
        // Holds the fragments of an unfinished message. Control frames may arrive between them and
        // must leave it untouched.
        std::string partial;
        // What this connection has reserved in the hub: the bytes of `partial` plus the payload
        // being read.
        std::size_t held = 0;
        // Returns the reservation on every way out of the loop. After a successful hand-over
        // `held` is 0, so nothing is given back twice.
        struct Back {
            Hub& hub;
            std::size_t& held;
            ~Back() { hub.release(held); }
        } back { hub, held };
        for (;;) {
            auto head = read_head(in);
            if (!head)
                return;
            // Continuation (0), text (1) and binary (2) frames are all joined into one message; a
            // binary one is treated as text.
            bool data = head->opcode == 0 || head->opcode == 1 || head->opcode == 2;
            // A frame, or the message it adds to, over the cap: told 1009 before its payload is read.
            if (head->length > limits.message || (data && partial.size() + head->length > limits.message)) {
                (void)own.send(Out { Out::Kind::close, close_payload(1009) });
                return;
            }
            unsigned char key[4] = { 0, 0, 0, 0 };
            // The key sits between the length and the payload, so it must be read even when the
            // payload is empty, or the next head would start four bytes early.
            if (head->masked && !in.exact(reinterpret_cast<char*>(key), 4))
                return;
            std::string payload;
            auto read = payload_of(in, head->length, payload, hub, held);
            if (read == Read::over)
                (void)own.send(Out { Out::Kind::close, close_payload(1008) });
            if (read != Read::done)
                return;
            // Unmasking repeats the four key bytes over the payload: byte 5 is combined with
            // `key[1]`.
            if (head->masked)
                for (std::size_t i = 0; i < payload.size(); ++i)
                    payload[i] = char(payload[i] ^ key[i % 4]);
            if (data) {
                partial += payload;
                if (!head->fin)
                    continue;
                // The conversion waits for the last fragment, because a character's UTF-8 bytes
                // may be split between two frames.
                auto text = base::text::lossy_utf8(std::exchange(partial, std::string()));
                if (!hand_over(std::move(text), held, id, route, own, unsent, tx, limits))
                    return;
                // Something is left to release only when the text was not JSON, since an accepted
                // message took its bytes along.
                hub.release(std::exchange(held, 0));
            } else if (head->opcode == 9) {
                // Gives back the ping's share and keeps that of the unfinished message: with 1000
                // bytes in `partial` and a ping of 50, `held` goes from 1050 to 1000. The pong is
                // counted in `unsent` from here.
                hub.release(std::exchange(held, std::size_t(partial.size())) - partial.size());
                if (!pong(std::move(payload), own, unsent, limits))
                    return;
            } else {
                hub.release(std::exchange(held, std::size_t(partial.size())) - partial.size());
                // A close frame ends the loop; a pong or an unknown opcode has been read and is
                // dropped.
                if (head->opcode == 8)
                    return;
            }
        }
    }

    // The request line's target, its second word.
    std::string request_target(std::string_view rest)
    {
        // "GET /json/version HTTP/1.1" gives "/json/version". The method is not looked at, and a
        // line with fewer than two words gives an empty target.
        int word = 0;
        while (!rest.empty()) {
            while (!rest.empty() && space(rest.front()))
                rest.remove_prefix(1);
            std::size_t n = 0;
            while (n < rest.size() && !space(rest[n]))
                ++n;
            if (n == 0)
                break;
            if (++word == 2)
                return std::string(rest.substr(0, n));
            rest.remove_prefix(n);
        }
        return {};
    }

    // What is read of a request: its target and its WebSocket key, if any.
    struct Request {
        std::string target;
        std::optional<std::string> key;
    };

    // The request line and the headers; nothing when a line is too long or too many, or the
    // connection ends first.
    std::optional<Request> read_request(Reader& in, Limits const& limits)
    {
        auto line = in.line(limits.line);
        if (!line)
            return std::nullopt;
        Request request { request_target(*line), std::nullopt };
        for (int count = 0;; ++count) {
            // The closing blank line counts as well: with a limit of 3, two headers and the blank
            // line fit, while a third header makes the request fail.
            if (count >= limits.headers)
                return std::nullopt;
            auto header = in.line(limits.line);
            if (!header)
                return std::nullopt;
            std::string_view l = *header;
            while (!l.empty() && space(l.back()))
                l.remove_suffix(1);
            if (l.empty())
                return request;
            // A line without a colon is skipped rather than refused, though it still counts
            // towards the limit.
            auto colon = l.find(':');
            if (colon == std::string_view::npos)
                continue;
            // The name is compared without regard to case and blanks around the value are cut. If
            // the header is repeated, the last one wins.
            if (iequals(strip(l.substr(0, colon)), "sec-websocket-key"))
                request.key = std::string(strip(l.substr(colon + 1)));
        }
    }

    // The plain HTTP answers: the version, the route and 404.
    void answer_http(int out, int fd, std::string_view path, std::optional<std::string_view> query,
        std::string const& token, std::string const& prefix, Hub const& hub)
    {
        base::json::Object o;
        if (path == "/json/version") {
            o["Browser"] = "velquin built-in browser (WebKitGTK)";
            o["Protocol-Version"] = "1.3";
            return respond(out, "200 OK", o);
        }
        if (path == "/route/" + token) {
            o["serve"] = hub.serving.load();
            // The endpoint is given only when the query names a valid session: "session=a1" yields
            // the WebSocket address with "/a1" after the token. An accepted socket has the
            // listener's port, so `fd` can supply it.
            if (auto param = query ? route_param(*query) : std::nullopt)
                if (auto port = local_port(fd))
                    o["endpoint"] = "ws://127.0.0.1:" + std::to_string(*port) + prefix + "/" + *param;
            return respond(out, "200 OK", o);
        }
        o["error"] = "not here";
        respond(out, "404 Not Found", o);
    }

    // The upgraded connection: its writer thread and its frames until it ends; the slot is given
    // back and the window told either way.
    void serve_websocket(Reader& in, int fd, int out, std::uint64_t ticket, std::string const& key,
        std::optional<std::string> const& route, std::shared_ptr<Hub> const& hub, MsgTx& tx,
        Limits const& limits)
    {
        std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                             "Upgrade\r\nSec-WebSocket-Accept: "
            + accept_value(key) + "\r\n\r\n";
        // The slot is given up before the descriptors are closed. While it exists the hub may poll
        // or shut down its `fd`, and a closed number can already belong to another connection.
        auto finish = [&] {
            hub->leave(ticket);
            ::close(out);
            ::close(fd);
        };
        if (!write_all(out, answer.data(), answer.size()))
            return finish();
        // The deadline covered the request only; a WebSocket may stay idle for as long as it
        // likes.
        in.set_deadline(std::nullopt);
        // This number names the WebSocket to the window and in the hub's connections; the ticket
        // names its slot. They are counted apart and must not be mixed up.
        auto id = ++hub->next;
        auto [queue_tx, queue_rx] = base::channel<Out>();
        auto unsent = std::make_shared<Unsent>();
        // Registered before any frame is read, so that the window's first answer finds the
        // connection.
        hub->insert(id, queue_tx, unsent, fd);
        std::thread writer;
        try {
            writer = std::thread(write_loop, std::move(queue_rx), out, unsent, hub);
        } catch (...) {
            // The window hears that the connection closed even though it has had no message from
            // it.
            hub->remove(id);
            std::fputs("DevTools endpoint: could not start a thread\n", stderr);
            (void)tx.send(Msg { Msg::CdpClosed { id } });
            return finish();
        }
        {
            // This scope must end before the join. The writer stops once both senders are gone:
            // `remove` drops the hub's and the closing brace drops `own`. With `own` still alive,
            // the join could wait forever on an idle queue.
            OutTx own = std::move(queue_tx);
            websocket(in, id, route, own, *unsent, tx, limits, *hub);
            hub->remove(id);
        }
        // Whatever ended it, the slot is free from here: the writer only drains what is queued.
        hub->leave(ticket);
        (void)tx.send(Msg { Msg::CdpClosed { id } });
        // `fd` is closed only after the writer has ended and `remove` has taken the connection
        // out, so the hub no longer holds its number.
        writer.join();
        ::close(fd);
    }

    // Owns `fd` on every path, by closing it here or handing it to `serve_websocket`, and gives
    // the ticket back once.
    void serve(int fd, std::uint64_t ticket, std::string const& token, std::shared_ptr<Hub> const& hub,
        MsgTx tx, Limits const& limits)
    {
        // A second descriptor for the same socket, so the writer thread can close its own end
        // while the reader goes on using `fd`.
        int out = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (out < 0) {
            hub->leave(ticket);
            ::close(fd);
            return;
        }
        Reader in(fd);
        in.set_deadline(std::chrono::steady_clock::now() + limits.request);
        auto finish = [&] {
            hub->leave(ticket);
            ::close(out);
            ::close(fd);
        };
        // A request that is too long, too slow or cut off is closed without an HTTP answer.
        auto request = read_request(in, limits);
        if (!request)
            return finish();
        // Both views point into `request->target`, so the request has to outlive them.
        std::string_view path = request->target;
        std::optional<std::string_view> query;
        if (auto q = path.find('?'); q != std::string_view::npos) {
            query = path.substr(q + 1);
            path = path.substr(0, q);
        }

        std::string prefix = "/devtools/browser/" + token;
        // Past the cap only a connection that shows the token is served, in the slot of one
        // that has not.
        bool shows = path.starts_with(prefix) || path == "/route/" + token;
        if (!(shows ? hub->shown(ticket) : hub->holds(ticket)))
            return finish();
        // The outer optional says whether to upgrade and the inner one whether a session was
        // named. The bare prefix upgrades without one and "/a1" after it gives "a1"; a lone "/" is
        // no valid name and ends in a 404.
        std::optional<std::optional<std::string>> upgrade;
        if (request->key && path.starts_with(prefix)) {
            auto rest = path.substr(prefix.size());
            if (rest.empty())
                upgrade.emplace(std::nullopt);
            else if (rest.front() == '/' && session_name(rest.substr(1)))
                upgrade.emplace(std::string(rest.substr(1)));
        }
        if (!upgrade) {
            // Marked before the first byte is written, so that neither `reap` nor a token holder
            // looking for room cuts the answer short.
            hub->answering(ticket);
            answer_http(out, fd, path, query, token, prefix, *hub);
            return finish();
        }
        serve_websocket(in, fd, out, ticket, *request->key, *upgrade, hub, tx, limits);
    }

    // Runs for as long as the process does and owns the listener. Everything is taken by value
    // because the thread is detached from `start`.
    void accept_loop(int listener, std::string token, std::shared_ptr<Hub> hub, MsgTx tx, Limits limits)
    {
        for (;;) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // With no descriptors left the waiting connection stays in the queue and accept
                // fails again at once; the pause keeps the loop from spinning. Other errors are
                // simply retried.
                if (errno == EMFILE || errno == ENFILE)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            // A frame goes out as its header and its payload, and answers follow events: none may
            // wait for the peer's delayed acknowledgement of the one before.
            int on = 1;
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto ticket = hub->admit(fd, limits.connections);
            try {
                // `serve` takes the token, the hub and the limits by reference; the copies in this
                // closure keep them alive for the thread's whole run.
                std::thread([fd, ticket, token, hub, tx, limits]() mutable {
                    serve(fd, ticket, token, hub, std::move(tx), limits);
                }).detach();
            } catch (...) {
                hub->leave(ticket);
                ::close(fd);
                std::fputs("DevTools endpoint: could not start a thread\n", stderr);
            }
        }
    }

}

void Hub::send(std::uint64_t connection, base::json::Value const& value)
{
    // Declared before the lock, so it is destroyed after the lock is released; the queue's sender
    // inside it is then let go without holding up other threads.
    std::optional<Conn> gone;
    std::lock_guard lock(m_lock);
    auto it = m_conns.find(connection);
    if (it == m_conns.end())
        return;
    auto text = base::json::write(value);
    // An answer (it carries the request's id) leaves the requests still to answer.
    if (auto const* o = value.if_object(); o && o->contains("id") && !o->contains("method")) {
        auto& asked = it->second.unsent->unanswered;
        // Counts down but stops at 0, so an answer that matches no counted request cannot wrap the
        // number.
        for (auto n = asked.load(); n > 0 && !asked.compare_exchange_weak(n, n - 1);) { }
    }
    auto& unsent = it->second.unsent->bytes;
    auto queued = unsent.load();
    // One text larger than the limit may pass when nothing is waiting. With a limit of 100, 500
    // bytes pass on an empty queue, while 50 on top of 60 are over.
    bool over = queued > 0 && queued + text.size() > unsent_limit;
    // The order matters: `hold` runs only when the connection is within its own bound, so the
    // closing path has no reservation to give back.
    if (over || !hold(text.size())) {
        // A client that does not read its answers: closed, and what waits for it is let go
        // once its writer fails.
        ::shutdown(it->second.fd, SHUT_RDWR);
        gone = std::move(it->second);
        m_conns.erase(it);
        return;
    }
    auto n = text.size();
    // Added before the send for the same reason as in `pong`; if the send fails, both this count
    // and the hub's sum are taken back.
    unsent += n;
    if (!it->second.tx.send(Out { Out::Kind::text, std::move(text), true })) {
        unsent -= n;
        release(n);
    }
}

// Reserves `n` bytes or nothing. A failed exchange reloads `now` and the test runs again, so two
// threads cannot both take the last room: with 90 of 100 held, 10 more fit and 11 do not.
bool Hub::hold(std::size_t n)
{
    auto now = held.load();
    do {
        if (now + n > total_limit)
            return false;
    } while (!held.compare_exchange_weak(now, now + n));
    return true;
}

// Must be called with bytes that a `hold` granted, and once for each; there is no check for a
// count that falls too low.
void Hub::release(std::size_t n)
{
    held -= n;
}

// Called when the window takes a message. The hub's sum is reduced even if the connection has
// gone, because `hand_over` passed the bytes on with the message.
void Hub::taken(std::uint64_t connection, std::size_t bytes)
{
    release(bytes);
    std::lock_guard lock(m_lock);
    if (auto it = m_conns.find(connection); it != m_conns.end()) {
        auto& unread = it->second.unsent->unread;
        for (auto n = unread.load(); !unread.compare_exchange_weak(n, n > bytes ? n - bytes : 0);) { }
    }
}

void Hub::insert(std::uint64_t connection, OutTx tx, std::shared_ptr<Unsent> unsent, int fd)
{
    // `send` and `taken` use the counters without a check, so a connection is never stored without
    // them.
    if (!unsent)
        unsent = std::make_shared<Unsent>();
    std::lock_guard lock(m_lock);
    m_conns.insert_or_assign(connection, Conn { std::move(tx), std::move(unsent), fd });
}

// Drops the hub's sender, which the writer needs gone before it can stop. As in `send`, the entry
// is destroyed after the lock is released; an unknown number does nothing.
void Hub::remove(std::uint64_t connection)
{
    std::optional<Conn> gone;
    std::lock_guard lock(m_lock);
    if (auto it = m_conns.find(connection); it != m_conns.end()) {
        gone = std::move(it->second);
        m_conns.erase(it);
    }
}

// Frees the slots of peers that have gone, without waiting for their threads to notice. The caller
// must hold `m_slots_lock`, as `admit` and `shown` do.
void Hub::reap()
{
    for (auto& [ticket, slot] : m_slots) {
        if (!slot.counted || slot.answering)
            continue;
        pollfd p { slot.fd, POLLRDHUP, 0 };
        // A timeout of 0 only looks at the socket, so the lock is not held through a wait.
        if (::poll(&p, 1, 0) <= 0)
            continue;
        int unread = 0;
        bool hung_up = (p.revents & (POLLHUP | POLLERR)) != 0;
        // A peer that closed only its writing side may have left a request to read, so its slot is
        // freed only when no bytes are waiting.
        bool drained = (p.revents & POLLRDHUP) && ::ioctl(slot.fd, FIONREAD, &unread) == 0 && unread == 0;
        if (hung_up || drained) {
            // Its thread sees the end on its next read; the slot is free already.
            slot.counted = false;
            --open;
        }
    }
}

std::uint64_t Hub::admit(int fd, int cap)
{
    // Returns a ticket even when all slots are taken. The newcomer is then on probation,
    // uncounted, and gets a slot only if `shown` finds it one.
    std::lock_guard lock(m_slots_lock);
    m_cap = cap;
    auto ticket = ++m_tickets;
    Slot slot;
    slot.fd = fd;
    if (open.load() >= cap)
        reap();
    if (open.load() < cap) {
        slot.counted = true;
        ++open;
    } else {
        slot.probation = true;
        int waiting = 0;
        for (auto const& [t, s] : m_slots)
            waiting += s.probation ? 1 : 0;
        // On probation as many again at most: the oldest of them makes room for the newest.
        if (waiting >= cap) {
            // The first match is the oldest because tickets only grow and the slots are walked in
            // that order. Its entry stays, marked closed, until its own thread calls `leave`.
            for (auto& [t, s] : m_slots) {
                if (s.probation) {
                    s.probation = false;
                    s.closed = true;
                    ::shutdown(s.fd, SHUT_RDWR);
                    break;
                }
            }
        }
    }
    m_slots.emplace(ticket, slot);
    return ticket;
}

bool Hub::shown(std::uint64_t ticket)
{
    using namespace std::chrono_literals;
    auto until = std::chrono::steady_clock::now() + 1s;
    for (;;) {
        {
            // The lock covers one attempt and is released before the sleep, or no ending
            // connection could give up its slot. The ticket is looked up afresh each time, since
            // the slots may have changed.
            std::lock_guard lock(m_slots_lock);
            auto it = m_slots.find(ticket);
            if (it == m_slots.end())
                return false;
            auto& me = it->second;
            // Marking a counted slot as shown keeps later token holders from choosing it as the
            // one to go.
            if (me.counted) {
                me.shown = true;
                return true;
            }
            if (me.closed)
                return false;
            reap();
            Slot* victim = nullptr;
            for (auto& [t, s] : m_slots) {
                if (t != ticket && s.counted && !s.shown && !s.answering) {
                    victim = &s;
                    break;
                }
            }
            if (!victim && open.load() < m_cap) {
                me.probation = false;
                me.counted = true;
                me.shown = true;
                ++open;
                return true;
            }
            if (victim) {
                // The oldest connection that has not shown the token makes room.
                victim->counted = false;
                // The slot changes hands, so `open` stays the same: one counted entry is dropped
                // and one added. The victim's `leave` will not subtract again, as it is no longer
                // counted.
                victim->closed = true;
                ::shutdown(victim->fd, SHUT_RDWR);
                me.probation = false;
                me.counted = true;
                me.shown = true;
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        // Every slot is a token holder's: one that is ending frees its slot in a moment.
        std::this_thread::sleep_for(20ms);
    }
}

bool Hub::holds(std::uint64_t ticket)
{
    std::lock_guard lock(m_slots_lock);
    auto it = m_slots.find(ticket);
    if (it == m_slots.end())
        return false;
    auto& me = it->second;
    // Let go while its request was already read (a client that closed only its writing side):
    // served when a slot is free.
    if (!me.counted && !me.probation && !me.closed && open.load() < m_cap) {
        me.counted = true;
        ++open;
    }
    return me.counted;
}

// From here on `reap` passes the slot over and `shown` does not pick it to make room.
void Hub::answering(std::uint64_t ticket)
{
    std::lock_guard lock(m_slots_lock);
    if (auto it = m_slots.find(ticket); it != m_slots.end())
        it->second.answering = true;
}

void Hub::leave(std::uint64_t ticket)
{
    std::lock_guard lock(m_slots_lock);
    auto it = m_slots.find(ticket);
    if (it == m_slots.end())
        return;
    // A slot that `reap` or `shown` has already taken away was subtracted then; testing `counted`
    // keeps `open` from going down twice.
    if (it->second.counted)
        --open;
    m_slots.erase(it);
}

// Counts registered WebSockets only, not plain HTTP requests or connections on probation.
std::size_t Hub::size() const
{
    std::lock_guard lock(m_lock);
    return m_conns.size();
}

std::optional<std::string> route_param(std::string_view query)
{
    std::size_t at = 0;
    for (;;) {
        auto amp = query.find('&', at);
        auto piece = query.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at);
        // The first "session=" decides, even if its value is invalid and another follows:
        // "a=1&session=x2" gives "x2". Nothing is percent-decoded, so a value with "%" is refused.
        if (piece.starts_with("session=")) {
            auto value = piece.substr(8);
            if (session_name(value))
                return std::string(value);
            return std::nullopt;
        }
        if (amp == std::string_view::npos)
            return std::nullopt;
        at = amp + 1;
    }
}

// Accepts 1 to 128 characters, which bounds what a client can put into a route.
bool session_name(std::string_view text)
{
    if (text.empty() || text.size() > 128)
        return false;
    for (char c : text)
        if (!name_char(c))
            return false;
    return true;
}

std::string accept_value(std::string_view key)
{
    // The WebSocket handshake fixes this suffix. The SHA-1 of both is 20 bytes and gives 28 base64
    // characters, by which the client knows that the server understood its upgrade.
    std::string input = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<unsigned char const*>(input.data()), input.size(), digest);
    return base::base64::encode(std::span<std::uint8_t const>(digest));
}

std::string frame_header(std::uint8_t first, std::size_t length)
{
    std::string h;
    h.push_back(char(first));
    // The shortest form that fits is used: 125 takes one byte, 300 becomes 126, 01, 2C, and 65536
    // becomes 127 and eight bytes. The mask bit stays clear, as frames from a server are not
    // masked.
    if (length < 126) {
        h.push_back(char(length));
    } else if (length < 65536) {
        h.push_back(char(126));
        h.push_back(char((length >> 8) & 0xff));
        h.push_back(char(length & 0xff));
    } else {
        h.push_back(char(127));
        for (int i = 7; i >= 0; --i)
            h.push_back(char((std::uint64_t(length) >> (8 * i)) & 0xff));
    }
    return h;
}

std::optional<Started> start(MsgTx tx, Limits limits)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel choose a free port, and the loopback address keeps other machines
    // from connecting.
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(fd, 128) != 0) {
        // The message is printed before the close, which could change `errno`.
        std::fprintf(stderr, "DevTools endpoint: cannot listen: %s\n", std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    auto port = local_port(fd);
    unsigned char bytes[24];
    // A short read of random bytes counts as a failure, so a token is never made from a partly
    // filled array.
    if (!port || ::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        ::close(fd);
        return std::nullopt;
    }
    static char const digits[] = "0123456789abcdef";
    std::string token;
    // Each byte gives two hex digits, high half first: 0x3f becomes "3f", and 24 bytes make a
    // token of 48 characters.
    for (auto b : bytes) {
        token.push_back(digits[b >> 4]);
        token.push_back(digits[b & 15]);
    }
    Started s { "ws://127.0.0.1:" + std::to_string(*port) + "/devtools/browser/" + token,
        std::make_shared<Hub>() };
    // The limits are set before the accept thread starts, so no connection can see the hub without
    // them.
    s.hub->unsent_limit = limits.unsent;
    s.hub->total_limit = limits.total;
    try {
        std::thread(accept_loop, fd, token, s.hub, std::move(tx), limits).detach();
    } catch (...) {
        std::fputs("DevTools endpoint: could not start a thread\n", stderr);
        ::close(fd);
        return std::nullopt;
    }
    std::lock_guard lock(g_started_lock);
    if (!g_started)
        g_started = s;
    return s;
}

// Returns null until a `start` has succeeded; the caller shares ownership of the hub.
std::shared_ptr<Hub> started_hub()
{
    std::lock_guard lock(g_started_lock);
    return g_started ? g_started->hub : nullptr;
}

std::optional<std::string> started_url()
{
    std::lock_guard lock(g_started_lock);
    if (!g_started)
        return std::nullopt;
    return g_started->url;
}

std::optional<std::string> write_address(std::string const& path, std::string const& address)
{
    // The token is the endpoint's only lock: the file is the user's alone, and a link planted at
    // its path is refused rather than followed.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::string(std::strerror(errno));
    std::optional<std::string> error;
    // The mode given to `open` applies only to a file it creates; one that already existed keeps
    // its old mode until this call. It runs before the address is written.
    if (::fchmod(fd, 0600) != 0)
        error = std::strerror(errno);
    char const* p = address.data();
    std::size_t n = address.size();
    // A write may take only part of the text, so the loop goes on from where it stopped; a write
    // of 0 bytes counts as a failure and cannot loop forever.
    while (!error && n > 0) {
        auto w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            error = std::strerror(errno);
            break;
        }
        p += w;
        n -= std::size_t(w);
    }
    // Closing can report a write error that came late, so it is checked too, but an earlier error
    // is kept. An empty result means that everything succeeded.
    if (::close(fd) != 0 && !error)
        error = std::strerror(errno);
    return error;
}

}
