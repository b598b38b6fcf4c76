#pragma once

#include <ui/executor.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace ui {

namespace detail {

    // A pool result and the foreground task waiting for it.
    template<typename R> struct PoolSlot {
        using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
        std::mutex mutex;
        std::optional<Value> value;
        std::weak_ptr<TaskCore> waiter;
        std::weak_ptr<Inbox> inbox;
    };

    // What a pool function returns, and the call that passes it the stop token when it takes one.
    template<typename F> struct PoolResult {
        static constexpr bool takes_stop = std::is_invocable_v<F&, std::stop_token>;
        using type = typename std::conditional_t<takes_stop, std::invoke_result<F&, std::stop_token>,
            std::invoke_result<F&>>::type;
        static type call(F& fn, std::stop_token const& stop)
        {
            if constexpr (takes_stop)
                return fn(stop);
            else
                return fn();
        }
    };

    template<typename R> struct PoolAwaiter {
        std::shared_ptr<PoolSlot<R>> slot;

        bool await_ready() { return false; }
        template<typename P> bool await_suspend(std::coroutine_handle<P> h)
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

// A pool of worker threads whose results are awaited from foreground tasks; a thread starts when a
// function finds none free, up to the pool's size. Dropping the returned task stops the waiting, not
// the work: a function already running finishes and its result is dropped.
// A function that takes a std::stop_token sees it requested when the pool shuts down; the pool waits
// a short bound for running functions and leaves behind any that are still running then.
class BackgroundExecutor {
public:
    explicit BackgroundExecutor(ForegroundExecutor& foreground, std::size_t threads = 0,
        std::chrono::milliseconds join_bound = std::chrono::seconds(1));
    ~BackgroundExecutor();
    BackgroundExecutor(BackgroundExecutor const&) = delete;

    template<typename F, typename R = typename detail::PoolResult<F>::type> Task<R> spawn(F fn)
    {
        auto slot = std::make_shared<detail::PoolSlot<R>>();
        submit([slot, fn = std::move(fn)](std::stop_token stop) mutable {
            std::optional<typename detail::PoolSlot<R>::Value> v;
            if constexpr (std::is_void_v<R>) {
                detail::PoolResult<F>::call(fn, stop);
                v.emplace();
            } else
                v.emplace(detail::PoolResult<F>::call(fn, stop));
            std::lock_guard lock(slot->mutex);
            slot->value = std::move(v);
            if (!slot->waiter.expired())
                ForegroundExecutor::resume_from_any_thread(slot->inbox, slot->waiter);
        });
        return m_foreground.spawn(await_slot(std::move(slot)));
    }

    std::size_t thread_count() const { return m_count; }
    // The threads started so far, and of those the ones waiting for a function.
    std::size_t threads_started() const;
    std::size_t threads_waiting() const;

    struct Shared;

private:
    template<typename R> static Task<R> await_slot(std::shared_ptr<detail::PoolSlot<R>> slot)
    {
        // A named awaiter: g++ 12 frees a temporary one in a co_return expression while the task is
        // suspended, and the resumed task then read a freed pointer.
        detail::PoolAwaiter<R> awaiter { std::move(slot) };
        co_return co_await awaiter;
    }
    void submit(std::function<void(std::stop_token)> job);

    ForegroundExecutor& m_foreground;
    std::size_t m_count;
    std::chrono::milliseconds m_join_bound;
    // Threads left behind at shutdown keep this alive until they end.
    std::shared_ptr<Shared> m_shared;
    std::vector<std::thread> m_threads;
};

} // namespace ui
