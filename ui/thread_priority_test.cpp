#include <ui/thread_priority.hpp>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>

namespace {

cpu_set_t mask_of(pthread_t t)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    pthread_getaffinity_np(t, sizeof set, &set);
    return set;
}

}

// A thread started beside its starter may not run on the starter's CPU until it says it may run
// anywhere, and then runs on every CPU the process may.
TEST(ThreadPriority, AThreadStartedBesideKeepsOffTheStartersCpuUntilItRunsAnywhere)
{
    ui::run_on_any_cpu();
    cpu_set_t every = mask_of(pthread_self());
    if (CPU_COUNT(&every) < 2)
        GTEST_SKIP() << "one CPU";
    int here = sched_getcpu();
    ASSERT_GE(here, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(here, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0); // the starter stays where it is

    std::atomic<bool> go { false };
    cpu_set_t kept, after;
    std::thread t([&] {
        while (!go.load())
            std::this_thread::yield();
        kept = mask_of(pthread_self());
        ui::run_on_any_cpu();
        after = mask_of(pthread_self());
    });
    ui::start_beside(t);
    go = true;
    t.join();
    ui::run_on_any_cpu();

    EXPECT_FALSE(CPU_ISSET(here, &kept));
    EXPECT_EQ(CPU_COUNT(&kept), CPU_COUNT(&every) - 1);
    EXPECT_TRUE(CPU_EQUAL(&after, &every));
}
