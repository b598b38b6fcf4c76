#pragma once

#include <ui/clock.hpp>

#include <base/result.hpp>

#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace ui {

class ForegroundExecutor;

namespace detail {

    struct TaskCore {
        ForegroundExecutor* executor = nullptr;
        std::coroutine_handle<> frame;
        std::weak_ptr<TaskCore> continuation;
        bool started = false;
        bool running = false;
        bool cancelled = false;
        bool done = false;
        virtual ~TaskCore() = default;
    };

    template<typename T> struct TaskValue : TaskCore {
        std::optional<T> value;
    };

    template<> struct TaskValue<void> : TaskCore {
    };

    void finish_task(TaskCore& core);
    // Reports a call from a thread other than the UI thread, then aborts.
    [[noreturn]] void wrong_thread(char const* what);
    void await_task(std::shared_ptr<TaskCore> const& inner, std::shared_ptr<TaskCore> const& outer);

    // The thread-safe side of the executor. Other threads hold it weakly, and it is closed when the
    // executor goes, so a late send or pool result finds nothing to wake.
    struct Inbox {
        std::mutex mutex;
        std::vector<std::function<void()>> posted;
        std::function<void()> waker;
        bool open = true;

        // False once the executor is gone.
        bool post(std::function<void()> fn);
    };

} // namespace detail

// A coroutine on the UI thread. Dropping the handle cancels the task at its next suspension point
// (at once when it is suspended); detach() lets it run on.
template<typename T = void> class [[nodiscard]] Task {
public:
    struct PromiseBase {
        std::shared_ptr<detail::TaskValue<T>> core = std::make_shared<detail::TaskValue<T>>();
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept
        {
            struct Final {
                detail::TaskCore* core;
                bool await_ready() noexcept { return false; }
                bool await_suspend(std::coroutine_handle<>) noexcept
                {
                    detail::finish_task(*core);
                    return false;
                }
                void await_resume() noexcept { }
            };
            return Final { core.get() };
        }
        void unhandled_exception() { VERIFY(false, "an exception escaped a foreground task"); }
        ~PromiseBase() { core->frame = {}; }
    };
    struct VoidPromise : PromiseBase {
        void return_void() { }
    };
    struct ValuePromise : PromiseBase {
        template<typename U> void return_value(U&& v) { this->core->value.emplace(std::forward<U>(v)); }
    };
    struct promise_type : std::conditional_t<std::is_void_v<T>, VoidPromise, ValuePromise> {
        Task get_return_object()
        {
            this->core->frame = std::coroutine_handle<promise_type>::from_promise(*this);
            return Task(this->core);
        }
    };

    Task() = default;
    Task(Task&& o) noexcept
        : m_core(std::exchange(o.m_core, nullptr))
    {
    }
    Task& operator=(Task&& o) noexcept
    {
        if (this != &o) {
            cancel();
            m_core = std::exchange(o.m_core, nullptr);
        }
        return *this;
    }
    ~Task() { cancel(); }

    void detach() { m_core = nullptr; }
    bool is_ready() const { return m_core && m_core->done; }
    bool is_valid() const { return m_core != nullptr; }
    std::shared_ptr<detail::TaskCore> core() const { return m_core; }

    struct Awaiter {
        std::shared_ptr<detail::TaskValue<T>> inner;
        bool await_ready() const noexcept { return inner->done; }
        template<typename P> void await_suspend(std::coroutine_handle<P> outer)
        {
            detail::await_task(inner, outer.promise().core);
        }
        T await_resume()
        {
            if constexpr (!std::is_void_v<T>)
                return std::move(*inner->value);
        }
    };
    Awaiter operator co_await() noexcept { return Awaiter { m_core }; }

private:
    explicit Task(std::shared_ptr<detail::TaskValue<T>> core)
        : m_core(std::move(core))
    {
    }
    void cancel();

    std::shared_ptr<detail::TaskValue<T>> m_core;
};

// Tasks, timers and deferred calls of the UI thread; wake() and post() may be called from any thread.
class ForegroundExecutor {
public:
    explicit ForegroundExecutor(Clock& clock)
        : m_clock(clock)
    {
    }
    ~ForegroundExecutor();

    template<typename T> Task<T> spawn(Task<T> task)
    {
        start(task.core());
        return task;
    }
    Instant now() const { return m_clock.now(); }
    Clock& clock() { return m_clock; }

    // Runs ready tasks until none is left; returns whether any ran.
    bool run_ready();
    // Tasks that gave up their turn (next_turn()) become ready; returns whether any did.
    bool release_turns();
    bool has_turn_waiters() const { return !m_turn.empty(); }
    // Moves timers due at now() to the ready queue, in deadline order.
    bool fire_due_timers();
    std::optional<Instant> next_deadline() const;
    bool has_ready() const { return !m_ready.empty(); }

    void wake();
    void post(std::function<void()> fn);
    void set_waker(std::function<void()> waker);
    bool run_posted();
    // Whether a call posted from any thread waits to be run.
    bool has_posted() const;
    // For other threads: post through it while it lasts.
    std::weak_ptr<detail::Inbox> inbox() const { return m_inbox; }
    // Resumes a task from any thread: the task is scheduled on the UI thread, unless it is gone.
    static void resume_from_any_thread(
        std::weak_ptr<detail::Inbox> const& inbox, std::weak_ptr<detail::TaskCore> core);

    // Used by awaitables.
    void start(std::shared_ptr<detail::TaskCore> const& core);
    void schedule(std::shared_ptr<detail::TaskCore> const& core);
    std::uint64_t add_timer(Instant deadline, std::shared_ptr<detail::TaskCore> core);
    void cancel_timer(std::uint64_t id);
    void wait_turn(std::shared_ptr<detail::TaskCore> const& core) { m_turn.push_back(core); }
    void destroy_later(std::shared_ptr<detail::TaskCore> core) { m_doomed.push_back(std::move(core)); }

private:
    struct Timer {
        std::uint64_t id;
        std::weak_ptr<detail::TaskCore> core;
    };
    Clock& m_clock;
    std::deque<std::weak_ptr<detail::TaskCore>> m_ready;
    // Waiting for the loop's next turn, after the platform's events were read and a frame drawn.
    std::vector<std::weak_ptr<detail::TaskCore>> m_turn;
    std::multimap<Instant, Timer> m_timers;
    std::map<std::uint64_t, std::multimap<Instant, Timer>::iterator> m_timer_index;
    std::uint64_t m_next_timer = 1;
    std::vector<std::shared_ptr<detail::TaskCore>> m_doomed;
    // Every task started here, so that the ones still suspended at the end (detached loops above
    // all) have their frames freed with the executor.
    std::vector<std::weak_ptr<detail::TaskCore>> m_started;
    std::size_t m_prune_at = 64;
    std::thread::id m_thread = std::this_thread::get_id();
    std::shared_ptr<detail::Inbox> m_inbox = std::make_shared<detail::Inbox>();
};

namespace detail {

    template<typename P> std::shared_ptr<TaskCore> core_of(std::coroutine_handle<P> h)
    {
        return h.promise().core;
    }

} // namespace detail

template<typename T> void Task<T>::cancel()
{
    if (!m_core)
        return;
    auto core = std::exchange(m_core, nullptr);
    if (core->done)
        return;
    if (core->running) {
        // A task dropping its own handle: it ends at its next suspension point.
        core->cancelled = true;
        return;
    }
    if (core->frame)
        core->frame.destroy();
}

// co_await timer(d): resumes on the UI thread once d has passed on the layer's clock.
struct TimerAwaiter {
    std::optional<Duration> duration;
    Instant deadline {};
    ForegroundExecutor* executor = nullptr;
    std::uint64_t id = 0;

    TimerAwaiter(TimerAwaiter const&) = delete;
    TimerAwaiter(std::optional<Duration> d, Instant at)
        : duration(d)
        , deadline(at)
    {
    }
    ~TimerAwaiter()
    {
        if (id)
            executor->cancel_timer(id);
    }
    bool await_ready() const noexcept { return false; }
    template<typename P> void await_suspend(std::coroutine_handle<P> h)
    {
        auto core = detail::core_of(h);
        executor = core->executor;
        if (duration)
            deadline = executor->now() + *duration;
        id = executor->add_timer(deadline, core);
    }
    void await_resume() noexcept { id = 0; }
};

// co_await next_turn(): a long task gives way; it resumes once the loop has read the platform's events
// (a key typed meanwhile is handled) and drawn the frame that was due. Within run_until_parked it
// resumes once nothing else is ready.
struct TurnAwaiter {
    bool await_ready() const noexcept { return false; }
    template<typename P> void await_suspend(std::coroutine_handle<P> h)
    {
        auto core = detail::core_of(h);
        core->executor->wait_turn(core);
    }
    void await_resume() noexcept { }
};

inline TurnAwaiter next_turn()
{
    return {};
}

inline TimerAwaiter timer(Duration d)
{
    return TimerAwaiter(d, {});
}
inline TimerAwaiter timer_until(Instant at)
{
    return TimerAwaiter(std::nullopt, at);
}

} // namespace ui
