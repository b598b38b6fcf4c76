#include <sdk/blocking.hpp>

#include <algorithm>
#include <pthread.h>

namespace velquin::blocking {

std::expected<std::shared_ptr<Runtime>, Error> runtime()
{
    std::shared_ptr<Runtime> rt(new Runtime);
    auto& pool = *rt->m_pool;
    pool.work.emplace(pool.context.get_executor());
    try {
        for (int k = 0; k < Runtime::worker_count; ++k) {
            pool.workers.emplace_back([context = &pool.context] { context->run(); });
            pthread_setname_np(pool.workers.back().native_handle(), "velquin");
        }
    } catch (std::system_error const& e) {
        return std::unexpected(
            Error { Error::Request { "cannot start the client's runtime: " + e.code().message() } });
    }
    return rt;
}

Runtime::Runtime()
    : m_pool(std::make_unique<Pool>())
{
}

void Runtime::Pool::wind_down(std::unique_ptr<Pool> pool)
{
    pool->work.reset();
    pool->context.stop();
    for (auto& worker : pool->workers)
        if (worker.joinable())
            worker.join();
}

Runtime::~Runtime()
{
    auto const here = std::this_thread::get_id();
    bool const on_worker
        = std::ranges::any_of(m_pool->workers, [&](std::thread const& t) { return t.get_id() == here; });
    if (!on_worker) {
        Pool::wind_down(std::move(m_pool));
        return;
    }
    // The last holder is a task on a worker: that thread is still inside the context's
    // run() and cannot join itself, so another thread joins it once the task returns and
    // only then destroys the context.
    m_pool->work.reset();
    m_pool->context.stop();
    Pool* pool = m_pool.release();
    try {
        std::thread([pool] { Pool::wind_down(std::unique_ptr<Pool>(pool)); }).detach();
    } catch (std::system_error const&) {
        // No thread to hand it to: the context is left alive rather than destroyed under its worker.
        for (auto& worker : pool->workers)
            worker.detach();
    }
}

std::expected<Client, Error> Client::from_async(client::Client c)
{
    auto rt = TRY(blocking::runtime());
    return Client { std::move(c), std::move(rt) };
}

EventStream<types::GlobalEvent> Client::global_events(events::StreamOptions options) const
{
    return { runtime,
        events::EventStream<types::GlobalEvent>::open(
            client, "/global/event", client::Directory::omit, std::move(options)) };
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
