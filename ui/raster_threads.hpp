#pragma once

// The threads a frame's bands are rasterised on beside the thread that draws the frame: started the
// first time a frame is drawn in bands, then kept and woken per frame, so a frame pays no thread start.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ui {

class RasterThreads {
public:
    RasterThreads() = default;
    ~RasterThreads();
    RasterThreads(RasterThreads const&) = delete;
    RasterThreads& operator=(RasterThreads const&) = delete;

    // The most bands a frame is drawn in at once: the cores this process may run on, one fewer past two,
    // at most four.
    static int most();
    // draw(0) .. draw(n - 1) at once, the first on the calling thread and the rest on the kept threads;
    // returns once every one has returned.
    void run(int n, std::function<void(int)> const& draw);

private:
    void serve(int band, unsigned round);

    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::vector<std::thread> m_threads; // band k is drawn on m_threads[k - 1]
    std::function<void(int)> const* m_draw = nullptr;
    unsigned m_round = 0;
    int m_bands = 0;
    int m_pending = 0;
    bool m_stop = false;
};

}
