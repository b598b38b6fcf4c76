#include <sdk/blocking.hpp>

#include <tests/support/proc.hpp>
#include <tests/support/raw_server.hpp>

#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using test_support::RawServer;
using test_support::threads_named;
using velquin::error::Error;

TEST(Blocking, RuntimeHasTwoWorkersNamedVelquin)
{
    {
        auto rt = velquin::blocking::runtime();
        ASSERT_TRUE(rt.has_value());
        EXPECT_EQ(threads_named("velquin"), 2);
    }
    // A joined thread's entry in /proc can outlive the join for a moment.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (threads_named("velquin") != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(threads_named("velquin"), 0);
}

TEST(Blocking, CallsFromTwoThreadsCompleteOnOneClient)
{
    RawServer server([](test_support::Connection& c, int) {
        for (;;) {
            auto request = c.read_request();
            if (request.empty())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            c.send(RawServer::reply(200, request.find("/empty") != std::string::npos ? "" : "true"));
        }
    });
    auto client
        = velquin::blocking::Client::from_async(velquin::client::Client(server.base_url(), "t")).value();
    std::atomic<int> ok = 0;
    std::vector<std::thread> callers;
    for (int k = 0; k < 2; ++k)
        callers.emplace_back([&] {
            auto per_dir = client.with_directory("/d");
            ok += per_dir
                      .send<bool>(per_dir.client.request(
                          velquin::client::Method::get, "/x", velquin::client::Directory::send))
                      .value_or(false);
        });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(ok, 2);
    EXPECT_EQ(server.connections(), 2);
    auto empty = velquin::client::send_blocking(client,
        client.client.request(velquin::client::Method::get, "/empty", velquin::client::Directory::omit));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->is_null());
}

TEST(Blocking, ARefusedEventStreamYieldsOneErrorThenTheEnd)
{
    RawServer server([](test_support::Connection& c, int) {
        c.read_request();
        c.send("HTTP/1.1 401 No\r\nContent-Length: 0\r\n\r\n");
    });
    auto client
        = velquin::blocking::Client::from_async(velquin::client::Client(server.base_url(), "t")).value();
    auto stream = client.global_events({});
    auto first = stream.next();
    ASSERT_TRUE(first.has_value());
    ASSERT_FALSE(first->has_value());
    EXPECT_TRUE(first->error().is<Error::StreamRejected>());
    EXPECT_FALSE(stream.next().has_value());
}

TEST(Blocking, TheRuntimeReleasedFromItsOwnWorkerWindsDownOutsideIt)
{
    auto rt = velquin::blocking::runtime().value();
    auto& context = rt->context();
    std::promise<void> started;
    auto running = started.get_future();
    // The task holds the last reference; it is dropped on a worker when the task ends,
    // while a timer is still pending on the context.
    boost::asio::co_spawn(
        context,
        [rt = std::move(rt), &started]() mutable -> boost::asio::awaitable<void> {
            boost::asio::steady_timer later(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
            later.async_wait([](boost::system::error_code) {});
            started.set_value();
            co_return;
        },
        boost::asio::detached);
    running.wait();
    // The worker that ran the task, the other worker and the thread that joins them all end.
    // The joining thread starts with its creator's name, and a listing of the threads taken while
    // one starts or ends can miss it: none is seen twice in a row, apart, before it counts.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto none = [] {
        if (threads_named("velquin") > 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return threads_named("velquin") == 0;
    };
    bool ended = none();
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ended = none();
    }
    EXPECT_TRUE(ended) << threads_named("velquin") << " still running";
}
