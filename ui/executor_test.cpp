/*
 * Checks the foreground executor, and the channels and background pool that feed it, through a
 * headless app. Timer tests move a manual clock with advance_clock(), so they take no real time
 * and their order is exact. Tests with real threads use Loop or a bounded polling loop instead,
 * since the manual clock says nothing about when another thread gets its work done. Coroutines
 * report through references to the test's locals, so those locals must outlive the tasks.
 */
#include <ui/backend/headless.hpp>
#include <ui/background.hpp>
#include <ui/channel.hpp>
#include <ui/executor.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace ui;
using namespace std::chrono_literals;

// The delay counts from when the body first runs, not from the spawn, since spawning only queues
// the task and the deadline is computed at the co_await.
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
    // Lets the three tasks reach their timers, which sets the deadlines at 250, 16 and 100 ms. The
    // clock stands still here, so nothing fires.
    h.run_until_parked();
    EXPECT_TRUE(log.empty());
    // One millisecond short of the second deadline: only the 16 ms timer is due. The next step of
    // 1 s passes both remaining deadlines at once, and they must still fire in order.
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
    // The second timer is created only after the first has fired, so it falls due between 40 and
    // 45 ms, depending on whether it counts from 30 or from 35. At 35 ms only the first value is
    // logged; 10 ms later the second must be there too, and the sum is 1 + 2.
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
        // Gets the task suspended in its timer, so that leaving the block destroys a waiting frame
        // rather than one that never ran.
        h.run_until_parked();
    }
    // Without detach() the temporary handle would cancel the task at the end of this statement.
    h.app().spawn(after(10ms, 2, log)).detach();
    h.advance_clock(20ms);
    EXPECT_EQ(log, (std::vector<int> { 2 }));
    // No timer is left: the detached task's has fired, and the dropped task's was removed by its
    // awaiter's destructor when the frame was destroyed.
    EXPECT_FALSE(h.app().executor().next_deadline().has_value());
}

// Counts destroyed frames: as a local of a coroutine, it is destroyed together with the frame it
// lives in.
struct Witness {
    int& freed;
    ~Witness() { ++freed; }
};

Task<void> waits_forever(int& freed)
{
    Witness w { freed };
    co_await timer(std::chrono::hours(24));
}

Task<void> awaits_one_that_waits_forever(int& freed)
{
    Witness w { freed };
    // The inner task's handle is a temporary inside this frame, so destroying this frame cancels
    // the inner task and frees its frame too.
    co_await waits_forever(freed);
}

TEST(Executor, DetachedTasksStillSuspendedAreFreedWithTheExecutor)
{
    int freed = 0;
    std::vector<int> log;
    {
        HeadlessApp h({ 10, 10 }, 1, Shaper::Fake);
        h.app().spawn(waits_forever(freed)).detach();
        h.app().spawn(awaits_one_that_waits_forever(freed)).detach();
        // One that ends before the executor does is not touched again.
        h.app().spawn(after(1ms, 1, log)).detach();
        h.advance_clock(5ms);
        EXPECT_EQ(freed, 0);
    }
    // One witness from the task that waits directly, and two from the nested pair, the outer
    // frame's and the inner one's. A higher count would mean that a frame was destroyed twice.
    EXPECT_EQ(freed, 3);
}

// Keeps the handle where the coroutine itself can reach and reset it.
struct Slot {
    std::optional<Task<void>> task;
};

Task<void> clears_own_slot(Slot& slot, std::vector<int>& log)
{
    co_await timer(5ms);
    log.push_back(1);
    // The task is running, so its frame cannot be destroyed yet; cancel() only marks it, and the
    // next line still runs. The executor frees the frame at the following co_await, which also
    // removes the timer just added.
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
    // Atomic because the waker runs on the posting thread. The result needs no such care: the
    // posted call runs on this thread, inside run_until_parked().
    std::atomic<int> wakes = 0;
    h.app().executor().set_waker([&] { ++wakes; });
    int got = 0;
    std::thread t([&] { h.app().executor().post([&] { got = 7; }); });
    t.join();
    EXPECT_EQ(wakes, 1);
    h.run_until_parked();
    EXPECT_EQ(got, 7);
}

// The UI loop's side of a real wait: the waker signals, the test thread runs what arrived.
struct Loop {
    // Guards the wake count, which the waker changes on whichever thread posts. Counting lets a
    // wake that arrives before the wait begins be noticed instead of lost.
    std::mutex mutex;
    std::condition_variable woken;
    int wakes = 0;

    void install(HeadlessApp& h)
    {
        h.app().executor().set_waker([this] {
            std::lock_guard lock(mutex);
            ++wakes;
            woken.notify_all();
        });
    }
    // Runs the app until done() holds, sleeping only on the waker, as an idle loop would.
    template<typename F> bool run_until(HeadlessApp& h, F done)
    {
        for (int i = 0; i < 10000 && !done(); ++i) {
            {
                std::unique_lock lock(mutex);
                // The timeout makes done() be checked again even if no wake comes, as some
                // conditions are set by a worker without one.
                woken.wait_for(lock, 200ms, [&] { return wakes > 0; });
                wakes = 0;
            }
            // Runs with the mutex released. The waker takes this mutex while holding the inbox's,
            // and the app takes the inbox's here, so keeping this one locked could deadlock.
            h.run_until_parked();
        }
        return done();
    }
};

// Takes the receiver by value, so the frame owns it and dropping the task closes the receiving
// end. The loop ends when recv() yields an empty optional, once the senders are gone and the items
// are used up.
Task<void> drain(base::Receiver<int> rx, std::vector<int>& got, bool& ended)
{
    while (auto v = co_await recv(rx))
        got.push_back(*v);
    ended = true;
}

TEST(Executor, ChannelReceiveOnTheForegroundGetsEveryItemInOrderThenEnds)
{
    HeadlessApp h({ 10, 10 }, 1, Shaper::Fake);
    Loop loop;
    loop.install(h);
    auto [tx, rx] = base::channel<int>();
    std::vector<int> got;
    bool ended = false;
    auto task = h.app().spawn(drain(std::move(rx), got, ended));
    h.run_until_parked();
    EXPECT_TRUE(got.empty());
    // Idle, then woken by sends from two threads.
    auto tx2 = tx;
    // Each thread owns its sender and destroys it on finishing. A sender kept by the test would
    // leave the channel open, and ended would never be set.
    std::thread a([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 500; ++i)
            tx.send(i);
    });
    std::thread b([tx2 = std::move(tx2)]() mutable {
        for (int i = 0; i < 500; ++i)
            tx2.send(1000 + i);
    });
    a.join();
    b.join();
    ASSERT_TRUE(loop.run_until(h, [&] { return ended; }));
    ASSERT_EQ(got.size(), 1000u);
    // The two threads interleave in no fixed order, so only the order within each sender can be
    // checked. The values tell them apart: 0 to 499 from the first, 1000 to 1499 from the second.
    std::vector<int> from_a, from_b;
    for (int v : got)
        (v < 1000 ? from_a : from_b).push_back(v);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(from_a[std::size_t(i)], i);
        EXPECT_EQ(from_b[std::size_t(i)], 1000 + i);
    }
}

TEST(Executor, DroppingATaskThatWaitsOnAChannelLeavesTheSenderHarmless)
{
    HeadlessApp h({ 10, 10 }, 1, Shaper::Fake);
    auto [tx, rx] = base::channel<int>();
    std::vector<int> got;
    bool ended = false;
    {
        auto task = h.app().spawn(drain(std::move(rx), got, ended));
        h.run_until_parked();
    }
    // The receiver went with the task's frame, so the send reports failure. The frame was
    // destroyed, not resumed, which is why ended stays false.
    EXPECT_FALSE(tx.send(1));
    h.run_until_parked();
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(ended);
}

// The first job may write through references because this frame stays suspended until the job's
// result arrives. The empty job covers awaiting a function that returns nothing.
Task<void> pool_sum(App& app, int& out, std::thread::id& ran_on)
{
    int a = co_await app.background_executor().spawn([&] {
        ran_on = std::this_thread::get_id();
        return 20;
    });
    co_await app.background_executor().spawn([] {});
    int b = co_await app.background_executor().spawn([] { return 22; });
    // Written last, so a nonzero value tells the test that all three awaits are over.
    out = a + b;
}

TEST(Executor, BackgroundResultsAreAwaitedOnTheUiThread)
{
    HeadlessApp h({ 10, 10 }, 1, Shaper::Fake);
    Loop loop;
    loop.install(h);
    int out = 0;
    std::thread::id ran_on;
    auto task = h.app().spawn(pool_sum(h.app(), out, ran_on));
    ASSERT_TRUE(loop.run_until(h, [&] { return out != 0; }));
    EXPECT_EQ(out, 42);
    EXPECT_NE(ran_on, std::this_thread::get_id());

    // A dropped task's result is discarded when it lands.
    std::atomic<bool> release = false, finished = false;
    {
        auto dropped = h.app().background_executor().spawn([&] {
            while (!release)
                std::this_thread::yield();
            finished = true;
            return 1;
        });
        h.run_until_parked();
    }
    release = true;
    // The job refers to locals of this test, so the test must see it finish before they go out of
    // scope.
    ASSERT_TRUE(loop.run_until(h, [&] { return finished.load(); }));
    h.run_until_parked();
}

// The pool starts a thread only when a function finds none free, up to its size: none before the
// first, one for functions given one after another, each once the last has ended; as many as it is
// large for more held at once than that, the others waiting for them.
TEST(Executor, ThePoolStartsAThreadOnlyWhenNoneIsFree)
{
    HeadlessApp h({ 10, 10 }, 1, Shaper::Fake);
    BackgroundExecutor pool(h.app().executor(), 3);
    // Waits, bounded, for the pool's threads to reach a state.
    auto until = [&](auto done) {
        // Bounded by the real clock, since pool threads do not follow the app's manual one.
        for (auto end = std::chrono::steady_clock::now() + 20s;
             !done() && std::chrono::steady_clock::now() < end;) {
            h.run_until_parked();
            std::this_thread::sleep_for(1ms);
        }
        return done();
    };
    EXPECT_EQ(pool.threads_started(), 0u);
    for (int i = 0; i < 5; ++i) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        pool.spawn([done] { *done = true; }).detach();
        // The flag is set while the job is still on its thread. Waiting for the thread to be idle
        // as well keeps the next spawn from finding none free and starting a second.
        ASSERT_TRUE(until([&] { return done->load() && pool.threads_waiting() == 1; }));
    }
    EXPECT_EQ(pool.threads_started(), 1u);

    // Holds the jobs until released. Declared after the pool, it is destroyed first if an
    // assertion returns early, which also makes the future ready and lets the held jobs end.
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    auto ran = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 5; ++i)
        pool.spawn([released, ran] {
                ++*ran;
                released.wait();
            })
            .detach();
    // Three of the five jobs hold all three threads; the other two are queued and cannot have
    // counted themselves. After the release the same threads run them, so the number started stays
    // at 3.
    ASSERT_TRUE(until([&] { return ran->load() == 3; }));
    EXPECT_EQ(pool.threads_started(), 3u);
    go.set_value();
    ASSERT_TRUE(until([&] { return ran->load() == 5 && pool.threads_waiting() == 3; }));
    EXPECT_EQ(pool.threads_started(), 3u);
}

TEST(Executor, ShuttingThePoolDownStopsItsJobsAndLeavesAHungOneBehind)
{
    HeadlessApp h({ 10, 10 }, 1, Shaper::Fake);
    // Shared with the job left behind, which outlives this test's frame.
    struct Flags {
        std::atomic<bool> stopped_seen = false, release = false, hung_done = false;
    };
    auto flags = std::make_shared<Flags>();
    auto started = std::make_shared<std::atomic<int>>(0);
    std::chrono::steady_clock::duration took {};
    {
        std::optional<BackgroundExecutor> pool;
        pool.emplace(h.app().executor(), 2, std::chrono::milliseconds(300));
        auto polite = pool->spawn([flags, started](std::stop_token stop) {
            ++*started;
            while (!stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            flags->stopped_seen = true;
        });
        auto hung = pool->spawn([flags, started] {
            ++*started;
            while (!flags->release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            flags->hung_done = true;
        });
        // Both jobs must be running before the shutdown, or one might still be queued and the
        // count in the message would differ.
        while (*started < 2)
            std::this_thread::yield();
        auto t0 = std::chrono::steady_clock::now();
        ::testing::internal::CaptureStderr();
        // Requests a stop and waits up to the 300 ms given above. The first job sees the request
        // and ends, the second ignores it, so one job is reported and the wait lasts the full 300
        // ms.
        pool.reset();
        took = std::chrono::steady_clock::now() - t0;
        EXPECT_NE(
            ::testing::internal::GetCapturedStderr().find("1 background job(s) still running at shutdown"),
            std::string::npos);
    }
    EXPECT_TRUE(flags->stopped_seen);
    EXPECT_FALSE(flags->hung_done);
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(5));
    // Lets the job left behind end before the test does; its flags stay valid because it holds its
    // own share of them.
    flags->release = true;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !flags->hung_done && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(flags->hung_done);
    h.run_until_parked();
}

} // namespace
