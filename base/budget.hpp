#pragma once

// A bound on what a producer thread has sent and its consumer not yet finished with. The producer
// waits for room before it takes more, and each item it sends carries a credit that gives its share
// back when the item is destroyed, handled or dropped; so a producer faster than its consumer is held
// at the consumer's pace, and what waits between them stays bounded. Closing the budget (the consumer
// is gone) lets the producer run on without waiting.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace base {

namespace detail {

    struct BudgetState {
        std::mutex mutex;
        std::condition_variable room;
        std::size_t limit = 0;
        std::size_t out = 0;
        bool closed = false;
    };

}

// What one item holds of its producer's budget; gives it back when destroyed.
class Credit {
public:
    Credit() = default;
    Credit(Credit&& o) noexcept
        : m_state(std::move(o.m_state))
        , m_amount(std::exchange(o.m_amount, 0))
    {
    }
    Credit& operator=(Credit&& o) noexcept
    {
        if (this != &o) {
            release();
            m_state = std::move(o.m_state);
            m_amount = std::exchange(o.m_amount, 0);
        }
        return *this;
    }
    Credit(Credit const&) = delete;
    Credit& operator=(Credit const&) = delete;
    ~Credit() { release(); }

    std::size_t amount() const { return m_amount; }

private:
    friend class Budget;
    Credit(std::shared_ptr<detail::BudgetState> state, std::size_t amount)
        : m_state(std::move(state))
        , m_amount(amount)
    {
    }
    void release()
    {
        if (!m_state)
            return;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->out -= m_amount;
        }
        m_state->room.notify_all();
        m_state.reset();
        m_amount = 0;
    }

    std::shared_ptr<detail::BudgetState> m_state;
    std::size_t m_amount = 0;
};

class Budget {
public:
    explicit Budget(std::size_t limit)
        : m_state(std::make_shared<detail::BudgetState>())
    {
        m_state->limit = limit;
    }

    // Waits while what is out has reached the limit, unless the budget is closed.
    void wait_for_room() const
    {
        std::unique_lock lock(m_state->mutex);
        m_state->room.wait(lock, [&] { return m_state->closed || m_state->out < m_state->limit; });
    }
    // Takes `amount` at once, whatever is out: an item never waits once it is made.
    Credit take(std::size_t amount) const
    {
        std::lock_guard lock(m_state->mutex);
        m_state->out += amount;
        return Credit(m_state, amount);
    }
    void close() const
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->closed = true;
        }
        m_state->room.notify_all();
    }
    std::size_t out() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->out;
    }
    std::size_t limit() const { return m_state->limit; }

private:
    std::shared_ptr<detail::BudgetState> m_state;
};

}
