#include <base/budget.hpp>
#include <base/channel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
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

// Taking all that is queued keeps send order, after what the taker already held, and leaves the
// channel empty but open.
TEST(Channel, TakingAllQueuedKeepsSendOrderAfterWhatIsHeld)
{
    auto [tx, rx] = base::channel<int>();
    std::deque<int> held;
    rx.try_recv_all(held);
    EXPECT_TRUE(held.empty());
    for (int i = 1; i <= 3; ++i)
        tx.send(i);
    rx.try_recv_all(held);
    EXPECT_EQ(held, (std::deque<int> { 1, 2, 3 }));
    tx.send(4);
    tx.send(5);
    rx.try_recv_all(held);
    EXPECT_EQ(held, (std::deque<int> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    EXPECT_FALSE(rx.is_ended());
    tx.send(6);
    EXPECT_EQ(rx.try_recv(), 6);
}

} // namespace

TEST(ChannelDeathTest, AMovedFromEndAbortsWithASentence)
{
    auto [tx, rx] = base::channel<int>();
    auto kept_tx = std::move(tx);
    auto kept_rx = std::move(rx);
    // The moved-from ends are used on purpose: each use must end the process with its sentence.
    // NOLINTBEGIN(bugprone-use-after-move)
    EXPECT_DEATH(tx.send(1), "an item was sent on a moved-from channel sender");
    EXPECT_DEATH(rx.recv(), "a moved-from channel receiver was used");
    EXPECT_DEATH(rx.try_recv(), "a moved-from channel receiver was used");
    EXPECT_DEATH(rx.recv_for(1ms), "a moved-from channel receiver was used");
    EXPECT_DEATH(rx.is_ended(), "a moved-from channel receiver was used");
    EXPECT_DEATH(rx.set_on_ready(nullptr), "a moved-from channel receiver was used");
    std::deque<int> into;
    EXPECT_DEATH(rx.try_recv_all(into), "a moved-from channel receiver was used");
    // NOLINTEND(bugprone-use-after-move)
    EXPECT_TRUE(kept_tx.send(2));
    EXPECT_EQ(kept_rx.try_recv(), 2);
}

namespace {

// A producer held by its budget: it sends while what is out stays under the limit, waits until the
// consumer lets items go (their credits back), and runs on once the budget is closed.
TEST(Budget, AProducerWaitsForRoomUntilItemsAreLetGoOrTheBudgetCloses)
{
    struct Item {
        int n;
        base::Credit credit;
    };
    auto [tx, rx] = base::channel<Item>();
    base::Budget budget(3);
    std::atomic<int> sent { 0 };
    std::thread producer([&, tx = std::move(tx)]() mutable {
        for (int i = 0; i < 10; ++i) {
            budget.wait_for_room();
            tx.send(Item { i, budget.take(1) });
            ++sent;
        }
    });
    auto settles_at = [&](int n) {
        for (int i = 0; i < 2000 && sent.load() != n; ++i)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(50ms);
        return sent.load();
    };
    EXPECT_EQ(settles_at(3), 3);
    EXPECT_EQ(budget.out(), 3u);
    // Letting two items go makes room for two more.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(rx.recv_for(5s)->n, i);
    EXPECT_EQ(settles_at(5), 5);
    // Closed, it waits no more; items still give their credits back.
    budget.close();
    producer.join();
    EXPECT_EQ(sent.load(), 10);
    std::deque<Item> rest;
    rx.try_recv_all(rest);
    EXPECT_EQ(rest.size(), 8u);
    rest.clear();
    EXPECT_EQ(budget.out(), 0u);
}

}
