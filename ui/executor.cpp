/*
 * Runs coroutine tasks on one UI thread: start() registers a task and queues it, run_ready()
 * resumes what is queued, and timers, turn waiters and finished inner tasks lead back to that
 * queue through schedule(). The ready queue, the timers and the turn list hold tasks weakly, so a
 * cancelled one is skipped there, while a detached one lives on because its own promise holds its
 * core. Other threads come in through the inbox, whose mutex guards the posted calls and the waker
 * until run_posted() takes the calls over.
 */
#include <ui/executor.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ui {

namespace detail {

    // Called from the final suspension point. The awaiting task is queued rather than resumed
    // here, so the finished frame is freed before its awaiter goes on. Without an awaiter, or with
    // one already gone, the lock yields null.
    void finish_task(TaskCore& core)
    {
        core.done = true;
        if (auto next = core.continuation.lock())
            core.executor->schedule(next);
    }

    // A task made by calling a coroutine has not started yet and is started by its first await; a
    // spawned one is already under way and only gets its continuation.
    void await_task(std::shared_ptr<TaskCore> const& inner, std::shared_ptr<TaskCore> const& outer)
    {
        inner->continuation = outer;
        if (!inner->started)
            outer->executor->start(inner);
    }

    void wrong_thread(char const* what)
    {
        std::fprintf(stderr,
            "ui: %s was called from a thread other than the UI thread; workers hand their results to "
            "the UI thread through a channel or the executor's post\n",
            what);
        std::abort();
    }

    // The waker runs with the mutex held, so it must not call post(), wake() or set_waker()
    // itself: the mutex is not recursive.
    bool Inbox::post(std::function<void()> fn)
    {
        std::lock_guard lock(mutex);
        if (!open)
            return false;
        posted.push_back(std::move(fn));
        // Under the lock, so the executor's end cannot pull the waker away mid-call.
        if (waker)
            waker();
        return true;
    }

} // namespace detail

ForegroundExecutor::~ForegroundExecutor()
{
    // Declared outside the locked block, so that whatever the dropped calls captured is destroyed
    // with the mutex released.
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_inbox->mutex);
        m_inbox->open = false;
        m_inbox->waker = nullptr;
        dropped.swap(m_inbox->posted);
    }
    // A frame's locals may cancel other tasks or timers as they go, so each core is looked up
    // again when its turn comes.
    for (auto& weak : m_started)
        if (auto core = weak.lock(); core && !core->done && !core->running && core->frame)
            core->frame.destroy();
    m_started.clear();
    m_ready.clear();
    m_doomed.clear();
}

void ForegroundExecutor::start(std::shared_ptr<detail::TaskCore> const& core)
{
    VERIFY(!core->started, "a task was started twice");
    core->started = true;
    core->executor = this;
    // Expired entries are swept only when the list reaches the threshold, which then becomes twice
    // the survivors, at least 64: 50 survivors give 100, 10 give 64. The cost per start stays
    // small on average.
    if (m_started.size() >= m_prune_at) {
        std::erase_if(m_started, [](auto const& weak) { return weak.expired(); });
        m_prune_at = std::max<std::size_t>(64, m_started.size() * 2);
    }
    m_started.push_back(core);
    schedule(core);
}

void ForegroundExecutor::schedule(std::shared_ptr<detail::TaskCore> const& core)
{
    if (std::this_thread::get_id() != m_thread) [[unlikely]]
        detail::wrong_thread("ForegroundExecutor::schedule");
    m_ready.push_back(core);
}

bool ForegroundExecutor::run_ready()
{
    bool any = false;
    while (!m_ready.empty()) {
        auto core = m_ready.front().lock();
        // Popped before resuming, since the frame may queue more tasks; those run in this same
        // loop.
        m_ready.pop_front();
        if (!core || !core->frame || core->done)
            continue;
        any = true;
        // Keep the core alive while its frame runs: the frame may drop the last handle to it.
        core->running = true;
        core->frame.resume();
        core->running = false;
        // The task dropped its own handle while running, and cancel() could only set the flag. Now
        // that it is suspended, its frame can be destroyed.
        if (core->cancelled && !core->done && core->frame)
            core->frame.destroy();
        m_doomed.clear();
    }
    return any;
}

std::uint64_t ForegroundExecutor::add_timer(Instant deadline, std::shared_ptr<detail::TaskCore> core)
{
    // Ids start at 1, because a TimerAwaiter reads 0 as having no timer. Equal deadlines keep
    // their insertion order in the multimap.
    auto id = m_next_timer++;
    auto it = m_timers.emplace(deadline, Timer { id, core });
    m_timer_index.emplace(id, it);
    return id;
}

void ForegroundExecutor::cancel_timer(std::uint64_t id)
{
    auto it = m_timer_index.find(id);
    // The timer has already fired, but its task was destroyed before it could resume and clear the
    // id.
    if (it == m_timer_index.end())
        return;
    m_timers.erase(it->second);
    m_timer_index.erase(it);
}

bool ForegroundExecutor::fire_due_timers()
{
    bool any = false;
    // Read once, so that a moving clock cannot prolong the loop.
    auto now = m_clock.now();
    while (!m_timers.empty() && m_timers.begin()->first <= now) {
        auto timer = m_timers.begin()->second;
        m_timer_index.erase(timer.id);
        m_timers.erase(m_timers.begin());
        if (auto core = timer.core.lock()) {
            schedule(core);
            any = true;
        }
    }
    return any;
}

bool ForegroundExecutor::release_turns()
{
    if (m_turn.empty())
        return false;
    // The list is emptied first; a task that gives way again later joins the new list and waits
    // for the next release.
    for (auto& w : std::exchange(m_turn, {}))
        if (auto core = w.lock())
            schedule(core);
    return true;
}

std::optional<Instant> ForegroundExecutor::next_deadline() const
{
    // A task waits for its turn: the loop only looks at the platform's events, without waiting.
    if (!m_turn.empty())
        return m_clock.now();
    if (m_timers.empty())
        return std::nullopt;
    return m_timers.begin()->first;
}

void ForegroundExecutor::set_waker(std::function<void()> waker)
{
    std::lock_guard lock(m_inbox->mutex);
    m_inbox->waker = std::move(waker);
}

void ForegroundExecutor::wake()
{
    std::lock_guard lock(m_inbox->mutex);
    if (m_inbox->waker)
        m_inbox->waker();
}

void ForegroundExecutor::post(std::function<void()> fn)
{
    m_inbox->post(std::move(fn));
}

void ForegroundExecutor::resume_from_any_thread(
    std::weak_ptr<detail::Inbox> const& inbox, std::weak_ptr<detail::TaskCore> core)
{
    if (auto in = inbox.lock())
        in->post([core = std::move(core)] {
            // Checked on the UI thread, where frames are resumed and destroyed, so the answer
            // still holds when the task is queued.
            if (auto c = core.lock(); c && c->frame && !c->done)
                c->executor->schedule(c);
        });
}

bool ForegroundExecutor::has_posted() const
{
    std::lock_guard lock(m_inbox->mutex);
    return !m_inbox->posted.empty();
}

bool ForegroundExecutor::run_posted()
{
    // The calls run without the lock, so they may post again; what they post waits for the next
    // run_posted().
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(m_inbox->mutex);
        batch.swap(m_inbox->posted);
    }
    for (auto& fn : batch)
        fn();
    return !batch.empty();
}

} // namespace ui
