#include <ui/background.hpp>

#include <base/result.hpp>

#include <algorithm>
#include <cstdio>

namespace ui {

// The queue and the shutdown state, shared with the worker threads.
struct BackgroundExecutor::Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable exited;
    std::deque<std::function<void(std::stop_token)>> jobs;
    std::stop_source stop;
    std::size_t running_threads = 0;
    std::size_t idle = 0; // threads waiting for a job
    std::vector<bool> done; // per thread, set as it leaves work()

    void work(std::size_t index)
    {
        for (;;) {
            std::function<void(std::stop_token)> job;
            {
                std::unique_lock lock(mutex);
                ++idle;
                ready.wait(lock, [&] { return stop.stop_requested() || !jobs.empty(); });
                --idle;
                if (stop.stop_requested())
                    break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            try {
                job(stop.get_token());
            } catch (...) {
                VERIFY(false, "an exception escaped a background job");
            }
        }
        std::lock_guard lock(mutex);
        done[index] = true;
        --running_threads;
        exited.notify_all();
    }
};

BackgroundExecutor::BackgroundExecutor(
    ForegroundExecutor& foreground, std::size_t threads, std::chrono::milliseconds join_bound)
    : m_foreground(foreground)
    , m_count(threads ? threads : std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 8))
    , m_join_bound(join_bound)
    , m_shared(std::make_shared<Shared>())
{
}

BackgroundExecutor::~BackgroundExecutor()
{
    std::vector<bool> done;
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->stop.request_stop();
        m_shared->jobs.clear();
        m_shared->ready.notify_all();
        // A hung job must not hold up quit: wait a bound, then leave it behind.
        m_shared->exited.wait_for(lock, m_join_bound, [&] { return m_shared->running_threads == 0; });
        done = m_shared->done;
    }
    std::size_t left = 0;
    for (std::size_t i = 0; i < m_threads.size(); ++i) {
        if (done[i])
            m_threads[i].join();
        else
            m_threads[i].detach(), ++left;
    }
    if (left)
        std::fprintf(stderr, "ui: %zu background job(s) still running at shutdown were left behind\n", left);
}

std::size_t BackgroundExecutor::threads_started() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_threads.size();
}

std::size_t BackgroundExecutor::threads_waiting() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->idle;
}

void BackgroundExecutor::submit(std::function<void(std::stop_token)> job)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->jobs.push_back(std::move(job));
        // A thread starts when a job finds none waiting, up to the pool's size: an app that never uses
        // the pool runs none, and a job (a frame's picture) does not wait for a whole pool to start.
        if (m_shared->idle < m_shared->jobs.size() && m_threads.size() < m_count) {
            std::size_t i = m_threads.size();
            m_shared->done.push_back(false);
            ++m_shared->running_threads;
            m_threads.emplace_back([shared = m_shared, i] { shared->work(i); });
        }
    }
    m_shared->ready.notify_one();
}

} // namespace ui
