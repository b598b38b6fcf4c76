#pragma once

#include <ui/executor.hpp>

#include <base/channel.hpp>

#include <atomic>
#include <memory>
#include <optional>

namespace ui {

// co_await recv(rx) in a foreground task: the next item in send order, or none once every sender is
// gone. A send from any thread wakes the UI loop. The receiver must outlive the await.
template<typename T> class RecvAwaiter {
public:
    explicit RecvAwaiter(base::Receiver<T>& rx)
        : m_rx(rx)
    {
    }
    RecvAwaiter(RecvAwaiter const&) = delete;
    ~RecvAwaiter()
    {
        // The task was dropped while it waited.
        if (m_armed)
            m_rx.set_on_ready(nullptr);
    }

    bool await_ready()
    {
        m_item = m_rx.try_recv();
        return m_item || m_rx.is_ended();
    }
    template<typename P> void await_suspend(std::coroutine_handle<P> h)
    {
        std::weak_ptr<detail::TaskCore> core = detail::core_of(h);
        auto inbox = detail::core_of(h)->executor->inbox();
        // Several sends may arrive before the task runs: it is resumed once.
        auto fired = std::make_shared<std::atomic<bool>>(false);
        m_armed = true;
        m_rx.set_on_ready([inbox, core, fired] {
            if (!fired->exchange(true))
                ForegroundExecutor::resume_from_any_thread(inbox, core);
        });
    }
    std::optional<T> await_resume()
    {
        if (m_armed) {
            m_armed = false;
            m_rx.set_on_ready(nullptr);
            m_item = m_rx.try_recv();
        }
        return std::move(m_item);
    }

private:
    base::Receiver<T>& m_rx;
    std::optional<T> m_item;
    bool m_armed = false;
};

template<typename T> RecvAwaiter<T> recv(base::Receiver<T>& rx)
{
    return RecvAwaiter<T>(rx);
}

} // namespace ui
