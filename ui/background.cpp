#include <ui/background.hpp>

#include <base/result.hpp>

#include <algorithm>

namespace ui {

BackgroundExecutor::BackgroundExecutor(ForegroundExecutor& foreground, std::size_t threads)
    : m_foreground(foreground)
    , m_count(threads ? threads : std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 8))
{
}

BackgroundExecutor::~BackgroundExecutor()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_ready.notify_all();
    for (auto& t : m_threads)
        t.join();
}

void BackgroundExecutor::submit(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        // Threads start with the first job, so an app that never uses the pool runs none.
        if (m_threads.empty())
            for (std::size_t i = 0; i < m_count; ++i)
                m_threads.emplace_back([this] { work(); });
        m_jobs.push_back(std::move(job));
    }
    m_ready.notify_one();
}

void BackgroundExecutor::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            VERIFY(false, "an exception escaped a background job");
        }
    }
}

} // namespace ui
