#include <sdk/blocking.hpp>

#include <pthread.h>

namespace velquin::blocking {

std::expected<std::shared_ptr<Runtime>, Error> runtime()
{
    std::shared_ptr<Runtime> rt(new Runtime);
    rt->m_work.emplace(rt->m_context.get_executor());
    try {
        for (int k = 0; k < Runtime::worker_count; ++k) {
            rt->m_workers.emplace_back([context = &rt->m_context] { context->run(); });
            pthread_setname_np(rt->m_workers.back().native_handle(), "velquin");
        }
    } catch (std::system_error const& e) {
        return std::unexpected(Error { Error::Request { "cannot start the client's runtime: " + e.code().message() } });
    }
    return rt;
}

Runtime::~Runtime()
{
    m_work.reset();
    m_context.stop();
    for (auto& worker : m_workers) {
        // The last holder may be a task on a worker itself; that thread cannot join itself.
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else if (worker.joinable())
            worker.join();
    }
}

std::expected<Client, Error> Client::from_async(client::Client c)
{
    auto rt = TRY(blocking::runtime());
    return Client { std::move(c), std::move(rt) };
}

EventStream<types::GlobalEvent> Client::global_events(events::StreamOptions options) const
{
    return { runtime, events::EventStream<types::GlobalEvent>::open(client, "/global/event", false, std::move(options)) };
}

std::expected<Server, Error> Server::start(server::ServerOptions options)
{
    auto rt = TRY(blocking::runtime());
    auto started = rt->block_on(server::Server::start(std::move(options)));
    if (!started)
        return std::unexpected(std::move(started).error());
    return Server { std::move(rt), std::move(*started) };
}

}

namespace velquin::client {

std::expected<base::json::Value, Error> send_blocking(blocking::Client const& c, RequestBuilder b)
{
    return c.send<base::json::Value>(std::move(b));
}

}
