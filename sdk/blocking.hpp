#pragma once

// The SDK for plain threads: a runtime of two worker threads named "velquin", and
// blocking forms of the client, the server start and the event stream. Each blocking
// call waits on the calling thread while the workers run the operation.

#include <sdk/client.hpp>
#include <sdk/events.hpp>
#include <sdk/global_event.hpp>
#include <sdk/server.hpp>

#include <base/result.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace velquin::blocking {

namespace asio = boost::asio;
using error::Error;

class Runtime {
public:
    static constexpr int worker_count = 2;
    ~Runtime();
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    asio::io_context& context() { return m_pool->context; }

    // Runs the operation on the workers and waits for its result on this thread.
    template<class T> T block_on(asio::awaitable<T> work)
    {
        VERIFY(!context().get_executor().running_in_this_thread(),
            "a blocking SDK call was made on one of the runtime's own worker threads");
        std::promise<T> done;
        auto result = done.get_future();
        asio::co_spawn(
            context(), [&]() -> asio::awaitable<void> { done.set_value(co_await std::move(work)); },
            [&](std::exception_ptr e) {
                if (e)
                    done.set_exception(e);
            });
        return result.get();
    }

private:
    friend std::expected<std::shared_ptr<Runtime>, Error> runtime();
    Runtime();

    // The context and its threads, apart from the handle so that the last release on a
    // worker can hand them to a thread outside the context to wind down.
    struct Pool {
        asio::io_context context { worker_count };
        std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
        std::vector<std::thread> workers;
        // Stops the context, joins the workers, then destroys the context.
        static void wind_down(std::unique_ptr<Pool>);
    };
    std::unique_ptr<Pool> m_pool;
};

std::expected<std::shared_ptr<Runtime>, Error> runtime();

template<class Item> class EventStream {
public:
    EventStream(std::shared_ptr<Runtime> runtime, events::EventStream<Item> stream)
        : m_runtime(std::move(runtime))
        , m_stream(std::move(stream))
    {
    }

    // The next event or error; nullopt once the stream has ended.
    std::optional<std::expected<Item, Error>> next() { return m_runtime->block_on(m_stream.next()); }

private:
    // Declared first so that it is released last, after the stream and its connection.
    std::shared_ptr<Runtime> m_runtime;
    events::EventStream<Item> m_stream;
};

struct Client {
    client::Client client;
    std::shared_ptr<Runtime> runtime;

    static std::expected<Client, Error> from_async(client::Client);
    Client with_directory(std::string directory) const
    {
        return { client.with_directory(std::move(directory)), runtime };
    }
    Client with_time_limit(std::optional<std::chrono::steady_clock::duration> limit) const
    {
        return { client.with_time_limit(limit), runtime };
    }

    template<class T> std::expected<T, Error> send(client::RequestBuilder b) const
    {
        return runtime->block_on(client.send<T>(std::move(b)));
    }

    // The global event stream ("/global/event", without the directory).
    EventStream<types::GlobalEvent> global_events(events::StreamOptions) const;
};

struct Server {
    // Declared first so that it is released last: the engine stops before the runtime.
    std::shared_ptr<Runtime> runtime;
    server::Server server;

    static std::expected<Server, Error> start(server::ServerOptions);
};

}

namespace velquin::client {

// The untyped send, blocking: any JSON value (null for an empty body) or the error.
std::expected<base::json::Value, Error> send_blocking(blocking::Client const&, RequestBuilder);

}
