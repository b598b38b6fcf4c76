#include <base/channel.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Channel, ItemsArriveInSendOrderAndTheChannelEndsWithItsLastSender)
{
    auto [tx, rx] = base::channel<int>();
    auto tx2 = tx;
    std::thread a([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 1000; ++i)
            tx.send(i);
    });
    std::thread b([tx2 = std::move(tx2)]() mutable {
        for (int i = 0; i < 1000; ++i)
            tx2.send(10000 + i);
    });
    std::vector<int> from_a, from_b;
    while (auto v = rx.recv())
        (*v < 10000 ? from_a : from_b).push_back(*v);
    a.join();
    b.join();
    ASSERT_EQ(from_a.size(), 1000u);
    ASSERT_EQ(from_b.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(from_a[std::size_t(i)], i);
        EXPECT_EQ(from_b[std::size_t(i)], 10000 + i);
    }
    EXPECT_TRUE(rx.is_ended());
}

TEST(Channel, SendToADroppedReceiverFailsQuietly)
{
    auto [tx, rx] = base::channel<std::string>();
    EXPECT_TRUE(tx.send("kept"));
    {
        auto gone = std::move(rx);
    }
    EXPECT_FALSE(tx.send("dropped"));
}

TEST(Channel, BoundedReceiveTimesOutAndTheHookRunsForQueuedItems)
{
    auto [tx, rx] = base::channel<int>();
    EXPECT_EQ(rx.recv_for(5ms), std::nullopt);
    EXPECT_FALSE(rx.is_ended());
    tx.send(1);
    int calls = 0;
    rx.set_on_ready([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    tx.send(2);
    EXPECT_EQ(calls, 2);
    rx.set_on_ready(nullptr);
    tx.send(3);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.recv_for(5ms), 2);
    EXPECT_EQ(rx.recv(), 3);
}

} // namespace
