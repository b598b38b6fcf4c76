#pragma once

// The sides of a ratio measured in rounds: each round runs every side once, in an order that turns
// round about (A B, B A, A B, ...), so a load that rises or falls during the run weighs on both sides
// alike; each side's figure is its best round, the one least disturbed by the rest of the machine.
// A side times itself (its set-up stays outside) and returns what it measured.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace bench {

// The calling thread's CPU time in milliseconds: waiting and other processes' turns are not in it.
inline double thread_cpu_ms()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Waits, a second at most, until the process's other threads have stopped using the CPU: work a
// side left to a helper thread must not run into the next side's timing.
inline void settle_other_threads()
{
    auto others = [] {
        timespec p {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p);
        return double(p.tv_sec) * 1e3 + double(p.tv_nsec) / 1e6 - thread_cpu_ms();
    };
    for (int i = 0; i < 250; ++i) {
        double before = others();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        if (others() - before < 0.05)
            return;
    }
}

inline std::vector<double> best_of_rounds(int rounds, std::vector<std::function<double()>> const& sides)
{
    std::vector<double> best(sides.size(), std::numeric_limits<double>::infinity());
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < sides.size(); ++i) {
            std::size_t side = r % 2 ? sides.size() - 1 - i : i;
            best[side] = std::min(best[side], sides[side]());
        }
    return best;
}

}
