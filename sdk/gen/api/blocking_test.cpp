/*
 * Runs one operation of every API group through the blocking facade, from many threads at once,
 * against a single engine double. A table pairs the request line the double expects with its reply
 * and the call that must produce that request. The test counts successful calls and then compares
 * the number of requests received, so a lost, failed or repeated request shows up.
 */
#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/exchange_test_support.hpp>

#include <sdk/gen/api/app.hpp>
#include <sdk/gen/api/auth.hpp>
#include <sdk/gen/api/command.hpp>
#include <sdk/gen/api/config.hpp>
#include <sdk/gen/api/find.hpp>
#include <sdk/gen/api/global.hpp>
#include <sdk/gen/api/mcp.hpp>
#include <sdk/gen/api/memory.hpp>
#include <sdk/gen/api/permission.hpp>
#include <sdk/gen/api/plugin.hpp>
#include <sdk/gen/api/provider.hpp>
#include <sdk/gen/api/question.hpp>
#include <sdk/gen/api/remote_bridge.hpp>
#include <sdk/gen/api/session.hpp>
#include <sdk/gen/api/worktree.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace velquin;

namespace {

// Whether the call succeeded; the reply itself is checked by the operation tables.
template<class T> bool ok(api::Result<T> const& r)
{
    return r.has_value();
}

}

TEST(Blocking, OneOperationPerGroupFromSeveralThreadsAtOnce)
{
    using Operation = std::function<bool(blocking::Client const&)>;
    // The route is registered in the double and the call must match it, query included; the reply
    // must decode as the operation's result type.
    struct Group {
        char const* route;
        char const* reply;
        Operation call;
    };
    // The client works in /w, which is sent as directory=%2Fw. The health route is the exception
    // and has no query.
    Group const groups[] = {
        { "POST /session/s/abort?directory=%2Fw", "true",
            [](auto const& f) { return ok(api::block_on(f, f.client.session().abort("s"))); } },
        { "GET /global/health", R"({"healthy":true,"version":"1"})",
            [](auto const& f) { return ok(api::block_on(f, f.client.global().health())); } },
        { "GET /permission?directory=%2Fw", "[]",
            [](auto const& f) { return ok(api::block_on(f, f.client.permission().list())); } },
        { "POST /question/q/reject?directory=%2Fw", "true",
            [](auto const& f) { return ok(api::block_on(f, f.client.question().reject("q"))); } },
        { "GET /remote-bridge/devices?directory=%2Fw", "[]",
            [](auto const& f) { return ok(api::block_on(f, f.client.remote_bridge().devices())); } },
        { "POST /experimental/worktree?directory=%2Fw", R"({"name":"n","branch":"b","directory":"/d"})",
            [](auto const& f) { return ok(api::block_on(f, f.client.worktree().create({}))); } },
        { "GET /provider?directory=%2Fw", R"({"all":[],"default":{},"connected":[]})",
            [](auto const& f) { return ok(api::block_on(f, f.client.provider().list())); } },
        { "GET /config?directory=%2Fw", "{}",
            [](auto const& f) { return ok(api::block_on(f, f.client.config().get())); } },
        { "DELETE /auth/p?directory=%2Fw", "true",
            [](auto const& f) { return ok(api::block_on(f, f.client.auth().remove("p"))); } },
        { "GET /agent?directory=%2Fw", "[]",
            [](auto const& f) { return ok(api::block_on(f, f.client.app().agents())); } },
        { "GET /command?directory=%2Fw", "[]",
            [](auto const& f) { return ok(api::block_on(f, f.client.command().list())); } },
        { "GET /find/file?directory=%2Fw&query=a", "[]",
            [](auto const& f) {
                // Only the first field is set; the empty ones add nothing to the query, which ends
                // at query=a.
                return ok(api::block_on(f, f.client.find().files({ "a", {}, {}, {} })));
            } },
        { "POST /mcp/m/connect?directory=%2Fw", "true",
            [](auto const& f) { return ok(api::block_on(f, f.client.mcp().connect("m"))); } },
        { "GET /plugin/installed?directory=%2Fw", "[]",
            [](auto const& f) { return ok(api::block_on(f, f.client.plugin().installed())); } },
        { "GET /memory?directory=%2Fw", R"({"status":"off","message":"m"})",
            [](auto const& f) { return ok(api::block_on(f, f.client.memory().overview())); } },
    };
    boost::json::array routes;
    // The routes must answer repeatedly (once is false), because each one is requested 2 * 4 = 8
    // times.
    for (auto const& g : groups)
        routes.push_back(api_test::Double::route(g.route, 200, g.reply, false));
    api_test::Double engine(std::move(routes));
    // All threads share this one facade, which is the use under test.
    auto facade = blocking::Client::from_async(engine.client().with_directory("/w"));
    ASSERT_TRUE(facade.has_value()) << facade.error().display();
    constexpr int threads_per_group = 2;
    constexpr int calls = 4;
    std::atomic<int> done { 0 };
    std::vector<std::thread> threads;
    // The threads refer to the table entry, the facade and the counter by reference. All three
    // outlive them because the threads are joined before the test ends.
    for (auto const& g : groups)
        for (int t = 0; t < threads_per_group; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < calls; ++i)
                    done += g.call(*facade) ? 1 : 0;
            });
    for (auto& t : threads)
        t.join();
    // 15 groups * 2 threads * 4 calls = 120.
    int const expected = std::size(groups) * threads_per_group * calls;
    EXPECT_EQ(done.load(), expected);
    // Equality also rules out extra requests, which the success count alone would not reveal.
    EXPECT_EQ(engine.received().size(), std::size_t(expected));
}
