/*
 * Copies of a Reply share one state, so a callback's copy can answer a coroutine awaiting another.
 * Awaiting first records the waiting task and its executor, which the answer then uses to schedule
 * it; awaiting after the answer continues without suspending.
 */
#pragma once

#include <ui/executor.hpp>

#include <memory>
#include <optional>
#include <utility>

namespace ui {

// A one-time answer that a callback gives and a foreground task awaits. An answer given twice
// keeps the first.
template<typename T> class Reply {
public:
    Reply()
        : m_state(std::make_shared<State>())
    {
    }

    template<typename U> void give(U&& value) const
    {
        auto& s = *m_state;
        if (s.value)
            return;
        s.value.emplace(std::forward<U>(value));
        if (auto w = s.waiter.lock())
            s.executor->schedule(w);
    }
    bool answered() const { return m_state->value.has_value(); }

    struct Awaiter {
        std::shared_ptr<typename Reply::State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        template<typename P> void await_suspend(std::coroutine_handle<P> h)
        {
            auto core = detail::core_of(h);
            state->waiter = core;
            state->executor = core->executor;
        }
        // Moves the value out but leaves the optional engaged, so answered() stays true and a
        // later give() is still ignored.
        T await_resume() { return std::move(*state->value); }
    };
    Awaiter operator co_await() const noexcept { return Awaiter { m_state }; }

private:
    struct State {
        std::optional<T> value;
        // Weak, so a pending reply does not keep its task alive; once that is gone, give() only
        // stores the value.
        std::weak_ptr<detail::TaskCore> waiter;
        ForegroundExecutor* executor = nullptr;
    };
    std::shared_ptr<State> m_state;
};

} // namespace ui
