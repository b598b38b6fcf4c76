#include <ui/backend/headless.hpp>
#include <ui/executor.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace ui;
using namespace std::chrono_literals;

Task<int> after(Duration d, int v, std::vector<int>& log)
{
    co_await timer(d);
    log.push_back(v);
    co_return v;
}

Task<void> sum_of_two(std::vector<int>& log, int& out)
{
    int a = co_await after(30ms, 1, log);
    int b = co_await after(10ms, 2, log);
    out = a + b;
}

TEST(Executor, TimersFireInDeadlineOrderOnTheManualClock)
{
    HeadlessApp h({ 10, 10 }, 1, Shaper::Fake);
    std::vector<int> log;
    auto t1 = h.app().spawn(after(250ms, 250, log));
    auto t2 = h.app().spawn(after(16ms, 16, log));
    auto t3 = h.app().spawn(after(100ms, 100, log));
    h.run_until_parked();
    EXPECT_TRUE(log.empty());
    h.advance_clock(99ms);
    EXPECT_EQ(log, (std::vector<int> { 16 }));
    h.advance_clock(1s);
    EXPECT_EQ(log, (std::vector<int> { 16, 100, 250 }));
    EXPECT_TRUE(t1.is_ready());
}

TEST(Executor, AwaitingTasksChainsResults)
{
    HeadlessApp h({ 10, 10 }, 1, Shaper::Fake);
    std::vector<int> log;
    int out = 0;
    auto t = h.app().spawn(sum_of_two(log, out));
    h.advance_clock(35ms);
    EXPECT_EQ(log, (std::vector<int> { 1 }));
    h.advance_clock(10ms);
    EXPECT_EQ(out, 3);
}

TEST(Executor, DroppingTheHandleCancelsAndDetachLetsItRun)
{
    HeadlessApp h({ 10, 10 }, 1, Shaper::Fake);
    std::vector<int> log;
    {
        auto t = h.app().spawn(after(10ms, 1, log));
        h.run_until_parked();
    }
    h.app().spawn(after(10ms, 2, log)).detach();
    h.advance_clock(20ms);
    EXPECT_EQ(log, (std::vector<int> { 2 }));
    EXPECT_FALSE(h.app().executor().next_deadline().has_value());
}

struct Slot {
    std::optional<Task<void>> task;
};

Task<void> clears_own_slot(Slot& slot, std::vector<int>& log)
{
    co_await timer(5ms);
    log.push_back(1);
    slot.task.reset(); // a toast task clearing its own slot
    log.push_back(2);
    co_await timer(5ms);
    log.push_back(3); // never: cancelled at the suspension above
}

TEST(Executor, ATaskMayDropItsOwnHandle)
{
    HeadlessApp h({ 10, 10 }, 1, Shaper::Fake);
    std::vector<int> log;
    Slot slot;
    slot.task = h.app().spawn(clears_own_slot(slot, log));
    h.advance_clock(50ms);
    EXPECT_EQ(log, (std::vector<int> { 1, 2 }));
}

TEST(Executor, PostFromAnotherThreadWakesTheLoop)
{
    HeadlessApp h({ 10, 10 }, 1, Shaper::Fake);
    std::atomic<int> wakes = 0;
    h.app().executor().set_waker([&] { ++wakes; });
    int got = 0;
    std::thread t([&] { h.app().executor().post([&] { got = 7; }); });
    t.join();
    EXPECT_EQ(wakes, 1);
    h.run_until_parked();
    EXPECT_EQ(got, 7);
}

} // namespace
