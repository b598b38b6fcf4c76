#include <base/text_calls.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// The text stack opened elsewhere waits for what the opening thread runs first (which starts the
// threads that must not wait for the loader), and that work may itself call into the stack.
TEST(TextCalls, AnOpeningWaitsForWhatTheThreadAheadRunsFirst)
{
    std::atomic<bool> first_done { false };
    base::open_text_libraries_ahead([&] {
        base::open_text_libraries(); // on the thread ahead: no wait for itself
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        first_done = true;
    });
    base::open_text_libraries();
    EXPECT_TRUE(first_done.load());
}
