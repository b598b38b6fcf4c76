/*
 * Checks the delay before a reconnect, how a message becomes a GlobalEvent, and how an event
 * stream resumes, gives up or drops an event. Recorder supplies quick options and logs the
 * reported disconnects, while drain reads a stream to its end and returns its items as text.
 * Several stream tests script a RawServer by connection number, so that one branch answers one
 * attempt. Their last branch refuses with 401 or 404, because such a refusal ends the stream and
 * lets drain return.
 */
#include <sdk/events.hpp>
#include <sdk/global_event.hpp>

#include <tests/support/raw_server.hpp>
#include <tests/support/run.hpp>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using test_support::header;
using test_support::RawServer;
using velquin::error::Error;
using velquin::events::Disconnect;
using velquin::events::StreamOptions;
using velquin::types::GlobalEvent;

namespace {

// There is no Content-Length, so the body runs until the connection closes and a test can send
// events piece by piece.
constexpr char const* sse_head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";

// The blank line at the end completes the event. Both arguments go in unescaped, so they must be
// plain text without quotes or line breaks.
std::string event(std::string_view id, std::string_view type)
{
    return "id: " + std::string(id) + "\ndata: {\"directory\":\"/p\",\"payload\":{\"type\":\""
        + std::string(type) + "\",\"properties\":{}}}\n\n";
}

// Fast options: tiny delays, a fixed jitter, and a log of every disconnect.
struct Recorder {
    // Filled by the callback from options(); the tests read it after drain has returned.
    std::vector<std::string> disconnects;
    std::mutex mutex;

    // The callback captures this, so the Recorder must outlive the options and any stream opened
    // with them.
    StreamOptions options()
    {
        StreamOptions o;
        o.base_delay = 1ms;
        o.max_delay = 5ms;
        o.read_timeout = 2s;
        o.seams.random = [] { return std::optional<std::uint32_t>(0x7FFFFFFF); };
        o.on_disconnect = std::make_shared<std::function<void(Disconnect const&)>>(
            [this](Disconnect const& d) {
                std::lock_guard lock(mutex);
                // The last branch takes whatever alternative is left and reads its status, so a
                // new alternative without that member fails to compile here instead of being
                // logged wrongly.
                disconnects.push_back(std::visit(
                    [](auto const& v) -> std::string {
                        using V = std::decay_t<decltype(v)>;
                        if constexpr (std::is_same_v<V, Disconnect::Closed>)
                            return "closed";
                        else if constexpr (std::is_same_v<V, Disconnect::TimedOut>)
                            return "timed out "
                                + std::to_string(
                                    std::chrono::duration_cast<std::chrono::milliseconds>(v.timeout).count())
                                + "ms";
                        else if constexpr (std::is_same_v<V, Disconnect::Transport>)
                            return "transport";
                        else
                            return "status " + std::to_string(v.status);
                    },
                    d.value));
            });
        return o;
    }
};

// Everything the stream yields until its end: each event as JSON text, each error by display.
std::vector<std::string> drain(std::string const& base, StreamOptions options, std::size_t limit = 100)
{
    velquin::client::Client client(base, "t");
    auto stream = velquin::events::EventStream<GlobalEvent>::open(
        client, "/global/event", velquin::client::Directory::omit, std::move(options));
    // The closure is a temporary that lives until the return expression ends. The coroutine may
    // use its captures because run drives it to completion within that expression.
    return test_support::run([&]() -> boost::asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> out;
        // The limit keeps a stream that goes on yielding items from holding the test forever.
        while (out.size() < limit) {
            // Two layers: an empty optional means the stream has ended, while a present item holds
            // either an event or an error. An error does not stop the loop, since events may
            // follow it.
            auto item = co_await stream.next();
            if (!item)
                break;
            out.push_back(*item ? base::json::write(velquin::types::to_value(**item))
                                : "error: " + item->error().display());
        }
        co_return out;
    }());
}

}

// The delay is base * 2^(attempt - 1), cut to the ceiling, then scaled by 1 + jitter.
TEST(Backoff, DoublesFromTheBaseUpToTheCeilingThenJitters)
{
    using velquin::events::backoff;
    struct Case {
        std::chrono::milliseconds base, max;
        std::uint32_t attempt;
        double jitter;
        std::chrono::milliseconds expected;
    };
    // With 3 s and a 30 s ceiling, attempt 4 gives 3 * 8 = 24 s, and attempt 5 would give 48 s and
    // is cut to 30 s. Attempt 0 counts as attempt 1. Jitter comes after the cut: 30 s * 0.75 =
    // 22.5 s. The last row shows that doubling stops after 16 steps: 1 s * 2^16 = 65536 s, though
    // the ceiling is higher.
    Case const cases[] = {
        { 3s, 30s, 1, 0, 3s },
        { 3s, 30s, 2, 0, 6s },
        { 3s, 30s, 3, 0, 12s },
        { 3s, 30s, 4, 0, 24s },
        { 3s, 30s, 5, 0, 30s },
        { 3s, 30s, 6, 0, 30s },
        { 3s, 30s, 0, 0, 3s },
        { 3s, 30s, 1, 0.25, 3750ms },
        { 3s, 30s, 9, -0.25, 22500ms },
        { 1s, 100000s, 100, 0, 65536s },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.attempt);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(
                      backoff(c.base, c.max, c.attempt, c.jitter)),
            c.expected);
    }
    // Saturates instead of overflowing, in the doubling and in the jitter.
    using Ticks = std::chrono::steady_clock::duration;
    // Twice 2^62 is 2^63, one more than a signed 64-bit count can hold, so a single doubling from
    // here overflows.
    auto const huge = Ticks(std::int64_t(1) << 62);
    // Attempt 17 asks for 16 doublings, 2^60 to 2^76, so the ceiling must be applied without
    // computing that product.
    EXPECT_EQ(backoff(Ticks(std::int64_t(1) << 60), huge, 17, 0), huge);
    EXPECT_EQ(backoff(huge, Ticks::max(), 2, 0), Ticks::max());
    EXPECT_EQ(backoff(Ticks::max(), Ticks::max(), 1, 0.25), Ticks::max());
    // The expected value goes through double as well, because a count this large is rounded there
    // and an exact integer product would differ.
    EXPECT_EQ(backoff(Ticks::max(), Ticks::max(), 1, -0.25),
        Ticks(std::int64_t(double(Ticks::max().count()) * 0.75)));
}

// Decoding has three outcomes: a message to skip, a read error, or an event. A missing or null
// directory becomes an empty string, and the two-element array form is read as directory, then
// payload.
TEST(GlobalEvent, EnvelopeAndHeartbeatRules)
{
    struct Case {
        char const* name;
        std::string data;
        std::string expected; // "skip", "error: <message>", or the event written back
    };
    // A heartbeat is skipped when its type stands at the top, or in the payload of an envelope
    // that has no type of its own. With a different top-level type, the same payload is kept as an
    // event.
    Case const cases[] = {
        { "object envelope",
            R"({"directory":"/p","payload":{"type":"message.part.removed","properties":{"sessionID":"s"}}})",
            R"({"directory":"/p","payload":{"type":"message.part.removed","properties":{"sessionID":"s"}}})" },
        { "no directory", R"({"payload":{"type":"x"}})", R"({"directory":"","payload":{"type":"x"}})" },
        { "null directory", R"({"directory":null,"payload":1})", R"({"directory":"","payload":1})" },
        { "array envelope", R"(["/d",{"type":"x"}])", R"({"directory":"/d","payload":{"type":"x"}})" },
        { "heartbeat at the top", R"({"type":"server.heartbeat","properties":{}})", "skip" },
        { "heartbeat in the payload", R"({"payload":{"type":"server.heartbeat"}})", "skip" },
        { "a top-level type of its own keeps the event",
            R"({"type":"other","payload":{"type":"server.heartbeat"}})",
            R"({"directory":"","payload":{"type":"server.heartbeat"}})" },
        { "letter case matters", R"({"payload":{"type":"Session.Created"}})",
            R"({"directory":"","payload":{"type":"Session.Created"}})" },
        { "no envelope", R"({"type":"session.idle","properties":{}})", "error: missing field `payload`" },
        { "not an object", "5", "error: invalid type: integer `5`, expected struct Wire" },
        { "short array", R"(["/d"])", "error: invalid length 1, expected struct Wire with 2 elements" },
        { "directory of a wrong type", R"({"directory":5,"payload":1})",
            "error: invalid type: integer `5`, expected a string" },
        { "empty data", "", "error: EOF while parsing a value at line 1 column 0" },
        { "trailing text", "{} x", "error: trailing characters at line 1 column 4" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = GlobalEvent::from_message({ c.data, std::nullopt, std::nullopt });
        std::string got;
        if (std::holds_alternative<velquin::events::Skip>(decoded))
            got = "skip";
        else if (auto* e = std::get_if<base::json::ReadError>(&decoded))
            got = "error: " + e->text();
        else
            got = base::json::write(velquin::types::to_value(std::get<GlobalEvent>(decoded)));
        EXPECT_EQ(got, c.expected);
    }
}

// Four connections: events and then a close, a 503 that is retried, one more event and a close,
// and a 401 that ends the stream.
TEST(EventStream, ResumesWithTheLastGoodIdAfterADrop)
{
    RawServer server([&](test_support::Connection& c, int n) {
        c.read_request();
        if (n == 0) {
            c.send(sse_head);
            // The line starting with a colon is an SSE comment and yields no item. The heartbeat
            // sent next yields none either, yet its id 2 becomes the resume point. The `nope`
            // block yields an error item and leaves the resume point at 2.
            c.send(event("1", "a") + ": keep-alive\n\n");
            // An id no header can carry is not taken as the resume point.
            c.send("id: 2\ndata: {\"type\":\"server.heartbeat\"}\n\nid: x\ry\ndata: nope\n\n");
        } else if (n == 1) {
            c.send("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n");
        } else if (n == 2) {
            c.send(sse_head);
            c.send(event("3", "b"));
        } else {
            c.send("HTTP/1.1 401 No\r\nContent-Length: 0\r\n\r\n");
        }
    });
    Recorder recorder;
    auto options = recorder.options();
    // A preset id is sent with the very first request, before any event has arrived.
    options.last_event_id = "0";
    auto items = drain(server.base_url(), options);
    std::vector<std::string> const expected = {
        R"({"directory":"/p","payload":{"type":"a","properties":{}}})",
        "error: cannot read the response from " + server.base_url()
            + "/global/event (status 200): expected ident at line 1 column 2",
        R"({"directory":"/p","payload":{"type":"b","properties":{}}})",
        "error: the server refused the event stream from " + server.base_url()
            + "/global/event (status 401); not reconnecting",
    };
    EXPECT_EQ(items, expected);
    // The 401 is missing from this log: the refusal that ends the stream is delivered as an item
    // instead.
    EXPECT_EQ(recorder.disconnects, (std::vector<std::string> { "closed", "status 503", "closed" }));
    auto const requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(header(requests[0], "Last-Event-ID"), "0");
    EXPECT_EQ(header(requests[1], "Last-Event-ID"), "2");
    EXPECT_EQ(header(requests[3], "Last-Event-ID"), "3");
    EXPECT_EQ(header(requests[0], "Accept"), "text/event-stream");
    // 28 is the length of this request line with its line break. The space right after the path
    // shows that Directory::omit adds no query.
    EXPECT_EQ(requests[0].substr(0, 28), "GET /global/event HTTP/1.1\r\n");
}

// The first run reads id 1 from connection 0. The second finds that connection's context gone,
// opens connection 1 with Last-Event-ID 1, and reads id 2.
TEST(EventStream, AStreamOutlivingItsContextReconnectsWhenReadAgain)
{
    RawServer server([](test_support::Connection& c, int n) {
        c.read_request();
        c.send(sse_head);
        c.send(event(std::to_string(n + 1), "a"));
        // Keeps the server's side open, so the second connection comes from the lost context and
        // not from a close by the server.
        c.hold();
    });
    velquin::client::Client client(server.base_url(), "t");
    auto stream = velquin::events::EventStream<GlobalEvent>::open(
        client, "/global/event", velquin::client::Directory::omit, {});
    // Each run reads on a context of its own, gone before the next read.
    for (std::string const id : { "1", "2" }) {
        auto item = test_support::run(stream.next());
        // Checks both layers, since neither the end of the stream nor an error item counts as the
        // expected event.
        ASSERT_TRUE(item && *item) << id;
        EXPECT_EQ(stream.last_event_id(), id);
    }
    auto const requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(header(requests[1], "Last-Event-ID"), "1");
}

// A refusal before any event has come gives one error item and then the end, with no disconnect
// reported and no retry.
TEST(EventStream, RefusalOnTheFirstAttemptEndsAtOnce)
{
    for (int status : { 401, 403, 404 }) {
        SCOPED_TRACE(status);
        RawServer server([status](test_support::Connection& c, int) {
            c.read_request();
            c.send("HTTP/1.1 " + std::to_string(status) + " No\r\nContent-Length: 0\r\n\r\n");
        });
        Recorder recorder;
        auto items = drain(server.base_url(), recorder.options());
        ASSERT_EQ(items.size(), 1u);
        EXPECT_TRUE(items[0].starts_with("error: the server refused the event stream")) << items[0];
        EXPECT_TRUE(recorder.disconnects.empty());
    }
}

TEST(EventStream, GivesUpAfterTheRetryLimitOrTheGiveUpTime)
{
    // Nothing listens on this port, so each attempt fails to connect and is logged as "transport".
    auto base = "http://127.0.0.1:" + std::to_string(test_support::closed_port());
    {
        Recorder recorder;
        auto options = recorder.options();
        options.max_retries = 3;
        // Giving up is silent: the stream just ends, without an error item.
        EXPECT_TRUE(drain(base, options).empty());
        EXPECT_EQ(recorder.disconnects, std::vector<std::string>(3, "transport"));
    }
    {
        // Each look at the clock moves it 100 s on: failures at 100 s steps from the first.
        Recorder recorder;
        auto options = recorder.options();
        options.give_up_after = 600s;
        // Shared, because the options are copied on their way into the stream and every copy must
        // move the same clock.
        auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
        options.seams.now = [clock] { return *clock += 100s; };
        EXPECT_TRUE(drain(base, options).empty());
        // Failures at 0, 100, up to 500 s after the first make six reports; the next one, at 600
        // s, reaches the limit and ends the stream.
        EXPECT_EQ(recorder.disconnects.size(), 6u);
    }
}

// The read time-out covers both silence after the response header, logged as a time-out, and a
// missing response header, logged as "transport". The third connection's 404 supplies the single
// item.
TEST(EventStream, ASilentServerIsDroppedAfterTheReadTimeout)
{
    RawServer server([](test_support::Connection& c, int n) {
        c.read_request();
        if (n == 0) {
            c.send(sse_head);
            c.hold(); // until the client gives up
        } else if (n == 1) {
            c.hold(); // accepts, never answers: bounded by the same time-out
        } else {
            c.send("HTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n");
        }
    });
    Recorder recorder;
    auto options = recorder.options();
    // Long enough for a loaded or sanitized server to answer the header in time, far
    // shorter than the holds.
    options.read_timeout = 500ms;
    auto start = std::chrono::steady_clock::now();
    auto items = drain(server.base_url(), options);
    // Each hold lasts 30s unless the client closes: a stream that waited for either would take that long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(recorder.disconnects, (std::vector<std::string> { "timed out 500ms", "transport" }));
}

// Evenly spaced heartbeats teach the stream their interval, and silence for keepalive_misses
// intervals then counts as a dead connection, but not sooner than keepalive_floor. Without a
// learnt interval, read_timeout applies.
TEST(EventStream, HeartbeatsThatStopEndTheConnectionAfterAFewOfTheirIntervals)
{
    std::string const beat = "data: {\"payload\":{\"type\":\"server.heartbeat\",\"properties\":{}}}\n\n";
    struct Case {
        char const* name;
        bool events_between; // an event between heartbeats: no rhythm is learnt
        // Empty when the time-out depends on the measured interval and is checked as a range
        // instead.
        std::string disconnect;
    };
    std::vector<Case> const cases = {
        { "a steady beat", false, "" },
        { "beats broken by events", true, "timed out 3000ms" },
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        RawServer server([&](test_support::Connection& c, int n) {
            c.read_request();
            if (n == 0) {
                c.send(sse_head);
                // Four beats about 100 ms apart give three intervals to learn from. With three
                // misses allowed, the time-out comes to roughly 300 ms.
                for (int i = 0; i < 4; ++i) {
                    c.send(beat);
                    if (k.events_between)
                        c.send(event(std::to_string(i + 1), "a"));
                    std::this_thread::sleep_for(100ms);
                }
                c.hold(); // silent from here, until the client gives up
            } else {
                c.send("HTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n");
            }
        });
        Recorder recorder;
        auto options = recorder.options();
        options.read_timeout = 3000ms;
        options.keepalive_misses = 3;
        options.keepalive_floor = 200ms;
        auto start = std::chrono::steady_clock::now();
        (void)drain(server.base_url(), options);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
        // One disconnect for the silence; the 404 on the next connection ends the stream without
        // another. The assertion also guards the index below.
        ASSERT_EQ(recorder.disconnects.size(), 1u);
        if (!k.disconnect.empty()) {
            EXPECT_EQ(recorder.disconnects[0], k.disconnect);
        } else {
            // Three of the beat's intervals (about 100 ms each, more on a loaded machine), well
            // short of the read time-out.
            auto const& d = recorder.disconnects[0];
            ASSERT_TRUE(d.starts_with("timed out ")) << d;
            // Skips the 10 characters of "timed out "; stoi stops at the unit, so "timed out
            // 300ms" gives 300.
            auto ms = std::stoi(d.substr(10));
            // The lower bound is keepalive_floor, the upper one read_timeout: reaching 3000 would
            // mean that no rhythm was learnt.
            EXPECT_GE(ms, 200) << d;
            EXPECT_LT(ms, 3000) << d;
        }
    }
}

// The oversized event costs one error item, and the event after it on the same connection still
// arrives.
TEST(EventStream, AnEventOfAHundredMegabytesIsDroppedWithAnErrorAndTheStreamGoesOn)
{
    RawServer server([&](test_support::Connection& c, int n) {
        c.read_request();
        if (n > 0) {
            c.send("HTTP/1.1 401 No\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        c.send(sse_head);
        c.send("id: 1\ndata: ");
        std::string const mega(1 << 20, 'x');
        // 100 pieces of 1 MiB form a single data line, well past the 64 MiB limit named in the
        // expected error.
        for (int k = 0; k < 100; ++k)
            c.send(mega);
        // The blank line ends the oversized event, which gives the reader a boundary from which to
        // resume with event 2.
        c.send("\n\n" + event("2", "b"));
    });
    Recorder recorder;
    auto items = drain(server.base_url(), recorder.options());
    std::vector<std::string> const expected = {
        "error: cannot read the response from " + server.base_url()
            + "/global/event (status 200): an event longer than 64 MiB was dropped",
        R"({"directory":"/p","payload":{"type":"b","properties":{}}})",
        "error: the server refused the event stream from " + server.base_url()
            + "/global/event (status 401); not reconnecting",
    };
    ASSERT_EQ(items.size(), expected.size());
    // The cut keeps a failure message short should an item carry the huge text. The expected texts
    // are shorter than 300 characters, so a longer item still compares unequal.
    for (std::size_t k = 0; k < items.size(); ++k)
        EXPECT_EQ(items[k].substr(0, 300), expected[k]);
    auto const requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(header(requests[1], "Last-Event-ID"), "2");
}
