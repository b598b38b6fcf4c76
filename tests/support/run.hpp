#pragma once

// Runs one coroutine to completion on a fresh io_context on this thread.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>

namespace test_support {

template<class T> T run(boost::asio::awaitable<T> work)
{
    boost::asio::io_context context;
    std::optional<T> out;
    boost::asio::co_spawn(
        context, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(work)); },
        boost::asio::detached);
    context.run();
    return std::move(*out);
}

}
