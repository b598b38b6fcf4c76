#pragma once

#include <base/result.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

namespace detail {

    template<typename T> struct ChannelState {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<T> items;
        std::size_t senders = 0;
        bool receiver_alive = true;
        // Called under the lock after a send or the last sender's drop, so whoever set it can clear it
        // safely; it must be short and must not touch the channel.
        std::function<void()> on_ready;

        void signal()
        {
            ready.notify_one();
            if (on_ready)
                on_ready();
        }
    };

} // namespace detail

template<typename T> class Sender;
template<typename T> class Receiver;

template<typename T> std::pair<Sender<T>, Receiver<T>> channel();

// The sending end of an unbounded multi-producer channel; any thread may send, copies share one channel.
template<typename T> class Sender {
public:
    Sender(Sender const& o)
        : m_state(o.m_state)
    {
        add();
    }
    Sender(Sender&& o) noexcept
        : m_state(std::exchange(o.m_state, nullptr))
    {
    }
    Sender& operator=(Sender o)
    {
        std::swap(m_state, o.m_state);
        return *this;
    }
    ~Sender() { release(); }

    // False when the receiver is gone; the item is dropped then.
    bool send(T item)
    {
        VERIFY(m_state, "an item was sent on a moved-from channel sender");
        std::lock_guard lock(m_state->mutex);
        if (!m_state->receiver_alive)
            return false;
        m_state->items.push_back(std::move(item));
        m_state->signal();
        return true;
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> channel<T>();
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s)
        : m_state(std::move(s))
    {
        add();
    }
    void add()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        ++m_state->senders;
    }
    void release()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        if (--m_state->senders == 0)
            m_state->signal();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

// The one receiving end. Items arrive in send order; the channel ends when every sender is gone and
// the queue is drained.
template<typename T> class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept
    {
        if (this != &o) {
            close();
            m_state = std::move(o.m_state);
        }
        return *this;
    }
    ~Receiver() { close(); }

    std::optional<T> try_recv()
    {
        live();
        std::lock_guard lock(m_state->mutex);
        return pop();
    }
    // Every queued item, in send order, after those already in `into`, under one lock; into an
    // empty `into` they come in one swap, no item moved.
    void try_recv_all(std::deque<T>& into)
    {
        live();
        std::lock_guard lock(m_state->mutex);
        if (into.empty()) {
            into.swap(m_state->items);
            return;
        }
        std::move(m_state->items.begin(), m_state->items.end(), std::back_inserter(into));
        m_state->items.clear();
    }
    // Blocks until an item arrives or the channel ends.
    std::optional<T> recv()
    {
        live();
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [&] { return !m_state->items.empty() || m_state->senders == 0; });
        return pop();
    }
    // The same with a bound; none on timeout too.
    std::optional<T> recv_for(std::chrono::steady_clock::duration timeout)
    {
        live();
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait_for(
            lock, timeout, [&] { return !m_state->items.empty() || m_state->senders == 0; });
        return pop();
    }
    // Nothing queued and every sender gone.
    bool is_ended()
    {
        live();
        std::lock_guard lock(m_state->mutex);
        return m_state->items.empty() && m_state->senders == 0;
    }
    // Installs (or clears, with an empty function) the hook an awaiting reader uses; if an item is
    // already queued or the channel has ended, the hook runs at once.
    void set_on_ready(std::function<void()> fn)
    {
        live();
        std::lock_guard lock(m_state->mutex);
        m_state->on_ready = std::move(fn);
        if (m_state->on_ready && (!m_state->items.empty() || m_state->senders == 0))
            m_state->on_ready();
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> channel<T>();
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s)
        : m_state(std::move(s))
    {
    }
    void live() const { VERIFY(m_state, "a moved-from channel receiver was used"); }
    std::optional<T> pop()
    {
        if (m_state->items.empty())
            return std::nullopt;
        T item = std::move(m_state->items.front());
        m_state->items.pop_front();
        return item;
    }
    void close()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        m_state->receiver_alive = false;
        m_state->on_ready = nullptr;
        m_state->items.clear();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template<typename T> std::pair<Sender<T>, Receiver<T>> channel()
{
    auto s = std::make_shared<detail::ChannelState<T>>();
    return { Sender<T>(s), Receiver<T>(s) };
}

} // namespace base
