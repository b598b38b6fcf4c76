#pragma once

#include <ui/executor.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace ui {

namespace detail {

// A pool result and the foreground task waiting for it.
template<typename R>
struct PoolSlot {
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    std::mutex mutex;
    std::optional<Value> value;
    std::weak_ptr<TaskCore> waiter;
    std::weak_ptr<Inbox> inbox;
};

template<typename R>
struct PoolAwaiter {
    std::shared_ptr<PoolSlot<R>> slot;

    bool await_ready() { return false; }
    template<typename P>
    bool await_suspend(std::coroutine_handle<P> h)
    {
        std::lock_guard lock(slot->mutex);
        if (slot->value)
            return false;
        slot->waiter = core_of(h);
        slot->inbox = core_of(h)->executor->inbox();
        return true;
    }
    R await_resume()
    {
        if constexpr (!std::is_void_v<R>)
            return std::move(*slot->value);
    }
};

} // namespace detail

// A pool of worker threads whose results are awaited from foreground tasks. Dropping the returned
// task stops the waiting, not the work: a function already running finishes and its result is dropped.
class BackgroundExecutor {
public:
    explicit BackgroundExecutor(ForegroundExecutor& foreground, std::size_t threads = 0);
    ~BackgroundExecutor();
    BackgroundExecutor(BackgroundExecutor const&) = delete;

    template<typename F, typename R = std::invoke_result_t<F&>>
    Task<R> spawn(F fn)
    {
        auto slot = std::make_shared<detail::PoolSlot<R>>();
        submit([slot, fn = std::move(fn)]() mutable {
            std::optional<typename detail::PoolSlot<R>::Value> v;
            if constexpr (std::is_void_v<R>) {
                fn();
                v.emplace();
            } else
                v.emplace(fn());
            std::lock_guard lock(slot->mutex);
            slot->value = std::move(v);
            if (!slot->waiter.expired())
                ForegroundExecutor::resume_from_any_thread(slot->inbox, slot->waiter);
        });
        return m_foreground.spawn(await_slot(std::move(slot)));
    }

    std::size_t thread_count() const { return m_count; }

private:
    template<typename R>
    static Task<R> await_slot(std::shared_ptr<detail::PoolSlot<R>> slot)
    {
        co_return co_await detail::PoolAwaiter<R> { std::move(slot) };
    }
    void submit(std::function<void()> job);
    void work();

    ForegroundExecutor& m_foreground;
    std::size_t m_count;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

} // namespace ui
