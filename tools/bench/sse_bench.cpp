// Event-stream ingest (loopback bytes -> parsed messages -> decoded events) against a
// raw loopback read of the same bytes and against decoding the same event texts with
// no transport, in one run.

#include "report.hpp"

#include <sdk/events.hpp>
#include <sdk/global_event.hpp>

#include <tests/support/raw_server.hpp>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both the number of events built into the reply and the count the two decoding cases must reach,
// so changing it resizes the load and the checks together.
constexpr int event_count = 20000;

std::string const& blob()
{
    // Built once, on the first call, and kept for the life of the process, so references and views
    // into it stay valid. The header gives no Content-Length: the body ends where the connection
    // closes. Each event ends with a blank line, so event 7 is an "id: 7" line, a data line
    // holding "prt_7", then an empty line.
    static std::string const text = [] {
        std::string s = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";
        for (int i = 0; i < event_count; ++i)
            s += "id: " + std::to_string(i)
                + "\ndata: {\"directory\":\"/home/me/project\",\"payload\":{\"type\":"
                  "\"message.part.updated\",\"properties\":{\"part\":{\"id\":\"prt_"
                + std::to_string(i)
                + "\",\"type\":\"text\",\"text\":\"streamed words of a reply\"},\"delta\":\" words\"}}}\n\n";
        return s;
    }();
    return text;
}

test_support::RawServer& server()
{
    static test_support::RawServer s([](test_support::Connection& c, int) {
        if (!c.read_request().empty())
            c.send(blob());
    });
    return s;
}

void raw_read(benchmark::State& state)
{
    for (auto _ : state) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server().port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        std::string_view request = "GET /global/event HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[16 * 1024];
        std::size_t total = 0;
        // With no length in the reply, only the peer's close (0) or an error (negative) ends the
        // read.
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            total += static_cast<std::size_t>(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blob().size()));
}

void sse_ingest(benchmark::State& state)
{
    // Made outside the loop, so that its construction is not timed; each iteration still opens a
    // stream of its own.
    velquin::client::Client client(server().base_url(), "t");
    for (auto _ : state) {
        // A new context for each iteration, since one whose run() has returned for lack of work
        // must be restarted before it can run again.
        boost::asio::io_context context;
        int seen = 0;
        boost::asio::co_spawn(
            context,
            [&]() -> boost::asio::awaitable<void> {
                auto stream = velquin::events::EventStream<velquin::types::GlobalEvent>::open(
                    client, "/global/event", velquin::client::Directory::omit, {});
                // Stops at the last expected event, without waiting for the stream to close.
                while (seen < event_count) {
                    auto item = co_await stream.next();
                    if (!item || !*item)
                        break;
                    ++seen;
                }
            },
            boost::asio::detached);
        context.run();
        // The detached spawn drops an exception from the coroutine, so a short count is what
        // reveals a failure here.
        if (seen != event_count)
            state.SkipWithError("the stream ended early");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blob().size()));
}

// The event texts alone, decoded as the stream decodes each message.
void decode_only(benchmark::State& state)
{
    // The views point into the static text. The 4 is the length of the blank line that closes the
    // HTTP header; the events use bare "\n", so the first match is the header's end.
    std::string_view const body = std::string_view(blob()).substr(blob().find("\r\n\r\n") + 4);
    // Split before the loop, so that the timing covers decoding and not the parsing of the stream.
    auto const messages = velquin::events::SseParser().feed(body);
    if (messages.size() != std::size_t(event_count))
        state.SkipWithError("the event texts did not split into every event");
    for (auto _ : state) {
        int decoded = 0;
        for (auto const& m : messages) {
            auto event = velquin::types::GlobalEvent::from_message(m);
            decoded += std::holds_alternative<velquin::types::GlobalEvent>(event);
            benchmark::DoNotOptimize(event);
        }
        if (decoded != event_count)
            state.SkipWithError("an event did not decode");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

}

BENCHMARK(raw_read)->Unit(benchmark::kMillisecond);
BENCHMARK(sse_ingest)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_only)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    bench::Report report(argc, argv);
    // The case names must match the registered functions. With ingest at 150 ms and decoding at
    // 100 ms the second ratio is 1.5, inside its limit of 2.0; the first is only printed.
    return bench::run_benchmarks(report, argc, argv,
        { { "event-stream ingest / raw loopback read", "sse_ingest", "raw_read", 0 },
            { "event-stream ingest / decoding alone", "sse_ingest", "decode_only", 2.0 } });
}
