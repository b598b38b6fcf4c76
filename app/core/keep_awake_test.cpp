/*
 * Runs the inhibitor holder against real short-lived shells and sleeps, and checks both the
 * object's state and what is left in the system. Process groups are probed with signal 0, and
 * loops with a time limit wait for what happens asynchronously: the kill, the reaping, the change
 * to the next candidate. Two tests make the process a child subreaper, so that orphans of a killed
 * group come to it and can be reaped.
 */
#include <app/core/keep_awake.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Signal 0 delivers nothing and only reports whether the group has a member; a zombie still counts
// as one.
bool group_alive(pid_t group)
{
    return ::kill(-group, 0) == 0;
}

// Orphaned members of the group become this process's children, so that they are reaped here
// and a dead member never lingers as a zombie.
bool wait_gone(pid_t group)
{
    // At most 300 rounds of 10 ms, so about 3 seconds before the group is taken to have survived.
    for (int i = 0; i < 300 && group_alive(group); ++i) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) { }
        std::this_thread::sleep_for(10ms);
    }
    return !group_alive(group);
}

}

TEST(KeepAwake, HoldsTheFirstCandidateThatStartsAsAGroupLeader)
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    power::KeepAwake k;
    // The first does not exist; the second is a shell that leaves a grandchild behind.
    k.hold({ { "no-such-inhibitor-program" }, { "sh", "-c", "sleep 100 & sleep 100" } });
    ASSERT_TRUE(k.started());
    ASSERT_TRUE(k.child());
    pid_t child = *k.child();
    EXPECT_EQ(::getpgid(child), child);
    EXPECT_EQ(power::held_inhibitor_group(), child);
    // Gives the shell time to start its background sleep, so that the release has a grandchild to
    // kill.
    std::this_thread::sleep_for(50ms);
    k.release();
    EXPECT_FALSE(k.started());
    EXPECT_TRUE(wait_gone(child)) << "the inhibitor's process group outlived its release";
    EXPECT_EQ(power::held_inhibitor_group(), 0);
}

TEST(KeepAwake, NoCandidateStartsAndNoSecondAttemptUntilReleased)
{
    power::KeepAwake k;
    k.hold({ { "no-such-inhibitor-program" } });
    EXPECT_TRUE(k.started());
    EXPECT_FALSE(k.child());
    // This program could start, so the child still missing afterwards shows that the second hold
    // was ignored.
    k.hold({ { "sleep", "100" } });
    EXPECT_FALSE(k.child());
    k.release();
    EXPECT_FALSE(k.started());
}

TEST(KeepAwake, TheCrashPathKillsTheHeldGroup)
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    power::KeepAwake k;
    k.hold({ { "sleep", "100" } });
    ASSERT_TRUE(k.child());
    pid_t child = *k.child();
    power::kill_held_inhibitor();
    EXPECT_TRUE(wait_gone(child));
}

TEST(KeepAwake, AnInhibitorThatEndsAtOnceIsReapedAndTheNextTried)
{
    struct Case {
        char const* name;
        std::vector<std::vector<std::string>> programs;
        bool holds;
    };
    Case const cases[] {
        // One that cannot reach the bus exits 1 at once; the next holds.
        { "the second holds", { { "sh", "-c", "exit 1" }, { "sleep", "100" } }, true },
        { "none holds",
            { { "sh", "-c", "exit 1" }, { "no-such-inhibitor-program" }, { "sh", "-c", "exit 2" } }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        power::KeepAwake k;
        k.hold(c.programs);
        // Holds even if the shell has already exited, because the child stays set until a poll or
        // release.
        ASSERT_TRUE(k.child());
        pid_t first = *k.child();
        // Each call polls once. In the second case two polls must see an end: the first reaps
        // "exit 1", skips the missing program and starts the last shell, the second reaps "exit 2"
        // and finds nothing left.
        auto settled = [&] {
            (void)k.poll();
            return c.holds ? k.child() && *k.child() != first : !k.holding();
        };
        // Up to 500 rounds of 10 ms, about 5 seconds.
        for (int i = 0; i < 500 && !settled(); ++i)
            std::this_thread::sleep_for(10ms);
        // Reaped: no zombie left of it.
        EXPECT_NE(::kill(first, 0), 0);
        EXPECT_EQ(k.holding(), c.holds);
        EXPECT_TRUE(k.started());
        auto said = testing::internal::GetCapturedStderr();
        if (c.holds) {
            EXPECT_EQ(power::held_inhibitor_group(), *k.child());
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(power::held_inhibitor_group(), 0);
            EXPECT_EQ(said,
                "keep-awake: no inhibitor holds (sh: exit status 1; no-such-inhibitor-program: did not "
                "start; "
                "sh: "
                "exit status 2); the computer may sleep while a turn runs\n");
        }
        k.release();
    }
}
