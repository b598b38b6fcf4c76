#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/exchange_test_support.hpp>

#include <sdk/gen/api/auth.hpp>
#include <sdk/gen/api/mcp.hpp>
#include <sdk/gen/api/question.hpp>
#include <sdk/gen/api/session.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace velquin;

TEST(Blocking, OneOperationPerGroupFromSeveralThreadsAtOnce)
{
    api_test::Engine engine;
    engine.answer(200, "true");
    auto facade = blocking::Client::from_async(client::Client(engine.base_url(), "t").with_directory("/w"));
    ASSERT_TRUE(facade.has_value()) << facade.error().display();
    using Operation = std::function<api::Result<bool>(blocking::Client const&)>;
    Operation const operations[] = {
        [](blocking::Client const& f) { return api::block_on(f, f.client.session().abort("s")); },
        [](blocking::Client const& f) { return api::block_on(f, f.client.question().reject("q")); },
        [](blocking::Client const& f) { return api::block_on(f, f.client.auth().remove("p")); },
        [](blocking::Client const& f) { return api::block_on(f, f.client.mcp().connect("m")); },
    };
    constexpr int threads_per_operation = 3;
    constexpr int calls = 5;
    std::atomic<int> done { 0 };
    std::vector<std::thread> threads;
    for (auto const& operation : operations)
        for (int t = 0; t < threads_per_operation; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < calls; ++i) {
                    auto r = operation(*facade);
                    if (r && *r)
                        ++done;
                }
            });
    for (auto& t : threads)
        t.join();
    int const expected = std::size(operations) * threads_per_operation * calls;
    EXPECT_EQ(done.load(), expected);
    EXPECT_EQ(engine.count(), std::size_t(expected));
}
