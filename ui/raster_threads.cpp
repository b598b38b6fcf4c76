#include <ui/raster_threads.hpp>

#include <algorithm>

#include <pthread.h>
#include <sched.h>

namespace ui {

RasterThreads::~RasterThreads()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads)
        t.join();
}

int RasterThreads::most()
{
    static int const n = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                : int(std::thread::hardware_concurrency());
        // A core is left to the rest of the process where there are more than two: with a band on
        // every core, any other thread woken meanwhile held up one band and the frame with it.
        return cores <= 2 ? std::max(cores, 1) : std::min(cores - 1, 4);
    }();
    return n;
}

void RasterThreads::run(int n, std::function<void(int)> const& draw)
{
    if (n <= 1) {
        draw(0);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // A thread started now waits for the next round, not the one before it.
        while (int(m_threads.size()) < n - 1)
            m_threads.emplace_back(
                [this, band = int(m_threads.size()) + 1, round = m_round] { serve(band, round); });
        m_draw = &draw;
        m_bands = n;
        m_pending = n - 1;
        ++m_round;
    }
    m_wake.notify_all();
    draw(0);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_pending == 0; });
    m_draw = nullptr;
}

void RasterThreads::serve(int band, unsigned round)
{
    pthread_setname_np(pthread_self(), "qvx-raster");
    for (;;) {
        std::function<void(int)> const* draw = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || m_round != round; });
            if (m_stop)
                return;
            round = m_round;
            if (band >= m_bands)
                continue;
            draw = m_draw;
        }
        (*draw)(band);
        std::lock_guard lock(m_mutex);
        if (--m_pending == 0)
            m_done.notify_one();
    }
}

}
