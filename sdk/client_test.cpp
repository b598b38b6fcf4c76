/*
 * Checks the client over real HTTP exchanges. Each networked test gives a RawServer a handler that
 * reads requests and sends raw reply text, points a Client at its base_url() and waits for the
 * coroutine through run(). Pool reuse is judged from outside, by the number of connections the
 * server counted, and a handler tells the first connection from later ones by its number. What a
 * handler captures by reference is declared before its server and so outlives it.
 */
#include <sdk/client.hpp>

#include <tests/support/raw_server.hpp>
#include <tests/support/run.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using test_support::header;
using test_support::RawServer;
using test_support::run;
using velquin::client::Client;
using velquin::client::Directory;
using velquin::client::Method;
using velquin::error::Error;
using Value = base::json::Value;

namespace {

// Replies to every request on a kept-alive connection with one fixed reply.
RawServer fixed(std::string reply)
{
    // The reply is captured by value because the server outlives this function's parameter. The
    // loop keeps answering on the same connection, which lets the client's pool reuse it; an empty
    // request ends it.
    return RawServer([reply](test_support::Connection& c, int) {
        for (;;) {
            auto request = c.read_request();
            if (request.empty())
                return;
            c.send(reply);
        }
    });
}

// Without a line break find gives npos and the whole text is returned.
std::string first_line(std::string const& request)
{
    return request.substr(0, request.find("\r\n"));
}

}

TEST(Client, IsLoopbackJudgesTheHostText)
{
    struct Case {
        char const* url;
        bool loopback;
    };
    // Several rows put a loopback address where it must not count: before the "@", in the query,
    // or as the start of a longer name. "LOCALHOST" fails because case matters, and "127.example"
    // passes because only the prefix "127." is compared.
    Case const cases[] = {
        { "http://127.0.0.1:4096", true },
        { "http://localhost:4096/x", true },
        { "http://[::1]:8080", true },
        { "127.0.0.1", true },
        { "http://LOCALHOST:1", false },
        { "http://10.0.0.1", false },
        { "http://:80", false },
        { "http://user@evil@127.0.0.9/", true },
        { "http://127.0.0.1@example.com/", false },
        { "http://localhost.example.com/", false },
        { "http://127.example/", true },
        { "", false },
        { "http://example.com/?u=http://127.0.0.1", false },
        { "http://[[::1]", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(velquin::client::is_loopback(c.url), c.loopback);
    }
}

// Pins the exact request target: path, then the directory pair, then pairs added by the caller.
TEST(Client, RequestLineCarriesPathDirectoryAndQueryInOrder)
{
    struct Case {
        char const* name;
        std::string base_suffix;
        std::string directory;
        Directory directory_pair;
        std::string path;
        bool extra;
        std::string target;
    };
    // The encoding is that of forms: a space becomes "+", "/" becomes %2F and "~" becomes %7E,
    // while "*", "-", "." and "_" stay. "é" is encoded byte by byte, as %C3%A9.
    Case const cases[] = {
        { "plain", "", "", Directory::send, "/session", false, "/session" },
        { "trailing slashes trimmed", "//", "", Directory::send, "/session", false, "/session" },
        { "directory encoded", "", "/home/a b", Directory::send, "/session", false,
            "/session?directory=%2Fhome%2Fa+b" },
        { "left out sends none", "", "/home/a", Directory::omit, "/global/health", false, "/global/health" },
        { "after the path's query, before added ones", "", "/d*-._~", Directory::send, "/find?q=1", true,
            "/find?q=1&directory=%2Fd*-._%7E&limit=5" },
        { "non-ASCII as UTF-8 bytes", "", "/h\xC3\xA9", Directory::send, "/x", false,
            "/x?directory=%2Fh%C3%A9" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Echoes the request as the reply's body, so the test can read from reply->body what went
        // over the wire.
        auto recorder = RawServer([](test_support::Connection& conn, int) {
            auto request = conn.read_request();
            conn.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(request.size()) + "\r\n\r\n"
                + request);
        });
        // The suffix "//" is trimmed by the constructor, which is why that row expects "/session"
        // and not "///session".
        Client client = Client(recorder.base_url() + c.base_suffix, "tok").with_directory(c.directory);
        auto b = client.request(Method::get, c.path, c.directory_pair);
        if (c.extra)
            b.query("limit", "5");
        auto reply = run(client.send_raw(std::move(b)));
        ASSERT_TRUE(reply.has_value()) << reply.error().display();
        EXPECT_EQ(first_line(reply->body), "GET " + c.target + " HTTP/1.1");
        // The reply must carry the full URL with its query, not just the base.
        EXPECT_EQ(reply->url, recorder.base_url() + c.target);
        EXPECT_EQ(header(reply->body, "Authorization"), "Bearer tok");
    }
    EXPECT_EQ(Client("http://h", "t").with_directory("").directory(), std::nullopt);
}

TEST(Client, BearerTokenIsAlwaysSentAndNeverShown)
{
    auto echo = RawServer([](test_support::Connection& c, int) {
        auto request = c.read_request();
        c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(request.size()) + "\r\n\r\n" + request);
    });
    // The sending Client is a temporary; it lives to the end of the full expression and so through
    // run(), as send_raw needs. The builder comes from a second Client and holds its own copy of
    // the token.
    auto reply = run(Client(echo.base_url(), "")
                         .send_raw(Client(echo.base_url(), "").request(Method::get, "/x", Directory::send)));
    ASSERT_TRUE(reply.has_value());
    // Trailing white space of a field value is not part of it on the wire (RFC 9110 5.5).
    EXPECT_EQ(header(reply->body, "Authorization"), "Bearer");

    Client secret(echo.base_url(), "s3cret");
    EXPECT_EQ(secret.request(Method::get, "/x", Directory::send).debug().find("s3cret"), std::string::npos);

    // The line feed fails the header value check, so the builder carries an error from the start
    // and send_raw returns it as Error::Request.
    Client broken(echo.base_url(), "bad\ntoken");
    auto failed = run(broken.send<Value>(broken.request(Method::get, "/x", Directory::send)));
    ASSERT_FALSE(failed.has_value());
    ASSERT_TRUE(failed.error().is<Error::Request>()) << failed.error().debug();
    // The bad value ends in "token", so finding that word would mean the message had leaked it.
    EXPECT_EQ(failed.error().display().find("token"), std::string::npos);
    // The one connection is from the first send; the refused request never reached the server.
    EXPECT_EQ(echo.connections(), 1);
}

// Runs one reply through send<T> and compares the outcome with the row. Kind chooses T, Want names
// the expected result, and detail is the text to look for in it.
TEST(Client, RepliesDecodeByTheEmptyBodyRuleAndTheReplyType)
{
    enum class Kind { nothing, boolean, any };
    enum class Want { ok_null, ok_true, ok_object, decode, truncated, status };
    struct Case {
        char const* name;
        std::string reply;
        Kind kind;
        Want want;
        std::string detail; // error message or decoded body text
    };
    // Announces 100 bytes but sends 10; the handler then returns and the connection closes, so the
    // client's read fails in the middle of the body.
    auto truncated = [](int status) {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 100\r\n\r\n0123456789";
    };
    // The two cut-off rows differ only in status: 200 gives a truncation, while 500 stays a
    // refusal whose text falls back to the status. In "1 2" the error points at column 3, where
    // the second number stands.
    Case const cases[] = {
        { "empty, nothing", RawServer::reply(200, ""), Kind::nothing, Want::ok_null, "" },
        { "empty, boolean", RawServer::reply(200, ""), Kind::boolean, Want::decode,
            "invalid type: null, expected a boolean" },
        { "empty, any", RawServer::reply(200, ""), Kind::any, Want::ok_null, "" },
        { "white space, any", RawServer::reply(200, "  \r\n"), Kind::any, Want::ok_null, "" },
        { "204, nothing", "HTTP/1.1 204 No Content\r\n\r\n", Kind::nothing, Want::ok_null, "" },
        { "204, boolean", "HTTP/1.1 204 No Content\r\n\r\n", Kind::boolean, Want::decode, "" },
        { "empty object, nothing", RawServer::reply(200, "{}"), Kind::nothing, Want::decode,
            "invalid type: map, expected unit" },
        { "true, boolean", RawServer::reply(200, " true\n"), Kind::boolean, Want::ok_true, "" },
        { "form feed, boolean", RawServer::reply(200, "\ftrue"), Kind::boolean, Want::decode, "" },
        { "object keeps order", RawServer::reply(200, R"({"b":1,"a":2.0})"), Kind::any, Want::ok_object,
            R"({"b":1,"a":2.0})" },
        { "not UTF-8, not JSON", RawServer::reply(200, "\xFFoops"), Kind::any, Want::decode, "" },
        { "trailing text", RawServer::reply(200, "1 2"), Kind::any, Want::decode,
            "trailing characters at line 1 column 3" },
        { "200 cut off", truncated(200), Kind::any, Want::truncated, "" },
        { "500 cut off", truncated(500), Kind::any, Want::status, "HTTP 500 (HTTP 500 from " },
        { "404 with message", RawServer::reply(404, R"({"message":"no such session"})"), Kind::any,
            Want::status, "no such session (HTTP 404 from " },
        { "502 plain text", RawServer::reply(502, "\n bad gateway \n"), Kind::nothing, Want::status,
            "bad gateway (HTTP 502" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The row is captured by reference, which holds because the server is gone before the loop
        // moves to the next row.
        auto server = RawServer([&c](test_support::Connection& conn, int) {
            if (!conn.read_request().empty())
                conn.send(c.reply);
        });
        Client client(server.base_url(), "t");
        auto b = client.request(Method::get, "/r", Directory::send);
        std::optional<Error> error;
        // Starts as null and send<void> never assigns it, so the ok_null check below serves all
        // three kinds.
        Value value;
        switch (c.kind) {
        case Kind::nothing:
            if (auto r = run(client.send<void>(std::move(b))); !r)
                error = r.error();
            break;
        case Kind::boolean:
            if (auto r = run(client.send<bool>(std::move(b))); !r)
                error = r.error();
            else
                value = *r;
            break;
        case Kind::any:
            if (auto r = run(client.send<Value>(std::move(b))); !r)
                error = r.error();
            else
                value = *r;
            break;
        }
        switch (c.want) {
        case Want::ok_null:
            ASSERT_FALSE(error) << error->debug();
            EXPECT_TRUE(value.is_null());
            break;
        case Want::ok_true:
            ASSERT_FALSE(error) << error->debug();
            EXPECT_EQ(value, Value(true));
            break;
        case Want::ok_object:
            ASSERT_FALSE(error) << error->debug();
            // Written back and compared as text, which also catches a change in key order or 2.0
            // turning into 2.
            EXPECT_EQ(base::json::write(value), c.detail);
            break;
        case Want::decode: {
            ASSERT_TRUE(error);
            auto const* d = error->get_if<Error::Decode>();
            ASSERT_NE(d, nullptr) << error->debug();
            // No directory is set on this client, so the URL has no query although the request
            // asks to send one.
            EXPECT_EQ(d->url, server.base_url() + "/r");
            EXPECT_NE(d->source.text().find(c.detail), std::string::npos) << d->source.text();
            // The byte FF is not valid UTF-8; the error must hold U+FFFD, the bytes EF BF BD, in
            // its place.
            if (c.reply.find('\xFF') != std::string::npos) {
                EXPECT_EQ(d->body, "\xEF\xBF\xBDoops");
            }
            break;
        }
        case Want::truncated:
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->is<Error::Truncated>()) << error->debug();
            break;
        case Want::status:
            ASSERT_TRUE(error);
            ASSERT_TRUE(error->is<Error::Status>()) << error->debug();
            // Only the beginning is compared, since the display text goes on with the server's
            // URL, known only at run time.
            EXPECT_TRUE(error->display().starts_with(c.detail)) << error->display();
            break;
        }
    }
}

TEST(Client, NothingListeningIsATransportErrorWithTheFullUrl)
{
    // Nothing accepts on this port, so the connect itself is refused and no request is written.
    auto base = "http://127.0.0.1:" + std::to_string(test_support::closed_port());
    Client client = Client(base, "t").with_directory("/p q");
    auto r = run(client.send<Value>(client.request(Method::post, "/session", Directory::send)));
    ASSERT_FALSE(r.has_value());
    auto const* t = r.error().get_if<Error::Transport>();
    ASSERT_NE(t, nullptr) << r.error().debug();
    // The error keeps the query as sent, with the space in "/p q" encoded as "+".
    EXPECT_EQ(t->url, base + "/session?directory=%2Fp+q");
    EXPECT_EQ(r.error().display(),
        "cannot reach the server at " + base + "/session?directory=%2Fp+q: Connection refused");

    // The bracket is never closed, so parse_target refuses the URL. Building the client and the
    // request does not parse it, so the error appears only at the send, as Error::Request rather
    // than Error::Transport.
    Client unparsable("http://[oops", "t");
    auto bad = run(unparsable.send<Value>(unparsable.request(Method::get, "/x", Directory::omit)));
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().is<Error::Request>()) << bad.error().debug();
}

TEST(Client, CopiesShareOneConnectionPool)
{
    auto server = fixed(RawServer::reply(200, "true"));
    Client client(server.base_url(), "t");
    Client other = client.with_directory("/d");
    // Six sends, one after another and alternating between the copies. Each finds the socket the
    // previous one put back, so the server must count a single connection; separate pools would
    // make it two.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(run(client.send<bool>(client.request(Method::get, "/a", Directory::send))).value());
        ASSERT_TRUE(run(other.send<bool>(other.request(Method::get, "/b", Directory::send))).value());
    }
    EXPECT_EQ(server.connections(), 1);
}

TEST(Client, AStaleIdleConnectionIsReplacedNotReported)
{
    // The first connection answers once and closes; the pooled socket is then stale.
    auto server = RawServer([](test_support::Connection& c, int) {
        // Returning after one answer closes the connection, although the client has already put
        // its socket in the pool.
        if (!c.read_request().empty())
            c.send(RawServer::reply(200, "1"));
    });
    Client client(server.base_url(), "t");
    EXPECT_TRUE(run(client.send<Value>(client.request(Method::get, "/a", Directory::send))).has_value());
    // Gives the close time to reach the client, so that take_idle can see it when it peeks at the
    // socket and drop the entry before anything is written.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto second = run(client.send<Value>(client.request(Method::get, "/a", Directory::send)));
    ASSERT_TRUE(second.has_value()) << second.error().debug();
    // One connection for each request: the stale one was replaced without an error.
    EXPECT_EQ(server.connections(), 2);
}

// A connection closed after the request was read: the engine may be doing it. Only a request that
// does the same twice is sent again (on a fresh connection); a POST (a prompt, a new session) is
// sent once and reported.
TEST(Client, ARequestTheEngineMayHaveTakenIsNotSentAgain)
{
    // The GET may go out on the pooled connection and be repeated; the POST must go straight to a
    // fresh one and be sent once.
    for (auto [method, sent_again] : { std::pair { Method::get, true }, std::pair { Method::post, false } }) {
        // Counts how often the server read the second request; the "/a" that fills the pool is
        // left out. It is atomic because the handler and the test body both use it.
        std::atomic<int> seen { 0 };
        auto server = RawServer([&](test_support::Connection& c, int n) {
            auto request = c.read_request();
            if (request.empty())
                return;
            // The first connection answers "/a", so its socket is pooled, then waits for one more
            // request and closes without a reply. For the POST nothing more comes on it, since
            // send_raw takes no pooled socket for that method.
            if (n == 0) {
                c.send(RawServer::reply(200, "true"));
                // The next request on this connection is read, then the connection closes.
                if (!c.read_request().empty())
                    ++seen;
                return;
            }
            ++seen;
            // A fresh connection answers a GET; a POST is read and left unanswered.
            if (request.starts_with("GET "))
                c.send(RawServer::reply(200, "true"));
        });
        Client client(server.base_url(), "t");
        ASSERT_TRUE(run(client.send<bool>(client.request(Method::get, "/a", Directory::omit))).has_value());
        auto second
            = run(client.send<bool>(client.request(method, "/session/s/prompt_async", Directory::omit)));
        EXPECT_EQ(second.has_value(), sent_again) << (second ? "" : second.error().debug());
        // GET: read once on the pooled connection and once on the fresh one, so 2. POST: read once
        // on its own connection, whose close is reported as an error, so 1.
        EXPECT_EQ(seen.load(), sent_again ? 2 : 1);
    }
}

TEST(Client, ATimeLimitEndsTheWaitForAnAnswer)
{
    // The first connection hears the request and says nothing; the second answers at once.
    auto server = RawServer([](test_support::Connection& c, int n) {
        if (c.read_request().empty())
            return;
        // Only the first connection is held silent, so the later send can show that the same
        // client still works.
        if (n == 0)
            c.hold();
        else
            c.send(RawServer::reply(200, "true"));
    });
    // The limit is set on a copy; the temporary it came from may go, since the connection pool is
    // shared by pointer.
    Client bounded = Client(server.base_url(), "t").with_time_limit(std::chrono::milliseconds(300));
    // The 15 s allowed below lie far above the 300 ms limit and well under the 30 s hold, so a
    // slow machine passes but a limit that never fires does not.
    auto start = std::chrono::steady_clock::now();
    auto r = run(bounded.send<bool>(bounded.request(Method::post, "/session/s/abort", Directory::omit)));
    // The hold lasts 30 s unless the client closes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    ASSERT_FALSE(r.has_value());
    auto const* t = r.error().get_if<Error::Transport>();
    ASSERT_NE(t, nullptr) << r.error().debug();
    // The stream's own timeout code must have been mapped to the system's timed_out by
    // Deadline::transport, because the display text depends on it.
    EXPECT_EQ(t->source, std::errc::timed_out) << t->source.message();
    EXPECT_EQ(r.error().display(),
        "the server at " + server.base_url() + "/session/s/abort did not answer in time");
    // The limit is the copy's: an answer in time is read as ever.
    auto again = run(bounded.send<bool>(bounded.request(Method::post, "/session/s/abort", Directory::omit)));
    // The timed-out socket was not pooled and a POST connects anew anyway, so this one reaches the
    // second connection. Its 300 ms are counted afresh.
    ASSERT_TRUE(again.has_value()) << again.error().debug();
    EXPECT_TRUE(*again);
    // Passing no limit lifts the one the copy would otherwise take over from bounded.
    EXPECT_EQ(bounded.with_time_limit(std::nullopt).time_limit(), std::nullopt);
}
