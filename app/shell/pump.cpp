#include <app/devtools/server.hpp>
#include <app/model/session_list.hpp>
#include <app/shell/dispatch.hpp>
#include <app/shell/pump.hpp>
#include <app/shell/root.hpp>
#include <app/webview/web.hpp>

#include <base/channel.hpp>
#include <base/text.hpp>

#include <ui/channel.hpp>
#include <ui/gtk.hpp>
#include <ui/input/keystroke.hpp>
#include <ui/window.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

using namespace std::chrono_literals;

std::optional<std::string> slow_line(std::string const& label, double elapsed_ms)
{
    if (!(elapsed_ms > 50.0))
        return std::nullopt;
    return base::text::fill(
        "slow: {} held the UI thread {} ms\n", label, std::to_string(std::llround(elapsed_ms)));
}

namespace {

// What a drained run of messages is timed under: the one message's label, or the first's and how
// many followed it.
std::string batch_label(std::string first, std::size_t count)
{
    if (count > 1)
        first += " and " + std::to_string(count - 1) + " more";
    return first;
}

bool is_event(Msg const& msg)
{
    return std::holds_alternative<Msg::Event>(msg.kind);
}

bool is_streamed_part(Msg const& msg)
{
    auto const* e = std::get_if<Msg::Event>(&msg.kind);
    return e && std::holds_alternative<velquin::types::EventMessagePartUpdated>(e->event);
}

// Frees the messages the pump has handled, on a thread of its own: a long run of engine events
// is mostly small blocks of parsed JSON, and freeing them one by one cost the UI thread nearly a
// third of the run. Only server events and emptied messages come here (see `Taken::pop`), which
// hold nothing of the window's. One for the process, joined at its exit; without a thread the
// messages are freed where they are.
class Dropper {
public:
    static Dropper& instance()
    {
        static Dropper dropper;
        return dropper;
    }
    Dropper(Dropper const&) = delete;
    Dropper& operator=(Dropper const&) = delete;
    ~Dropper()
    {
        m_tx.reset();
        if (m_thread.joinable())
            m_thread.join();
    }

    // A few messages are freed here, sooner than the thread would wake for them.
    void drop(std::deque<Msg> spent)
    {
        if (spent.size() < 64)
            return;
        std::lock_guard lock(m_mutex);
        if (!m_tx && !m_failed)
            start();
        if (m_tx)
            (void)m_tx->send(std::move(spent));
    }

private:
    Dropper() = default;
    void start()
    {
        auto [tx, rx] = base::channel<std::deque<Msg>>();
        try {
            m_thread = std::thread([rx = std::move(rx)]() mutable {
                while (rx.recv()) { }
            });
            m_tx = std::move(tx);
        } catch (std::system_error const&) {
            m_failed = true;
        }
    }

    std::mutex m_mutex;
    std::optional<base::Sender<std::deque<Msg>>> m_tx;
    std::thread m_thread;
    bool m_failed = false;
};

// The messages the pump took and has not handled yet, the one it handles in front. Whatever is
// queued is taken at once, in one swap of queues, so a long run costs no copy or lock per message;
// the message in front knows whether another follows it. Handled messages stay in their queue
// until all of it is handled, and the queue goes to the dropper whole.
class Taken {
public:
    explicit Taken(MsgRx& rx)
        : m_rx(rx)
    {
    }

    bool empty() const { return m_at == m_now.end(); }
    Msg& front() { return *m_at; }
    // Only ever once all that was taken is handled, when the queue is empty.
    void add(Msg msg)
    {
        m_now.push_back(std::move(msg));
        m_at = m_now.begin();
    }
    // The message after the one in front; when none is held, what was queued since is taken.
    Msg const* next()
    {
        if (auto after = std::next(m_at); after != m_now.end())
            return &*after;
        if (m_later.empty())
            m_rx.try_recv_all(m_later);
        return m_later.empty() ? nullptr : &m_later.front();
    }
    // Done with the message in front. A server event's credit is given back now and its parts are
    // left to the dropper; any other kind is destroyed here, as it may hold what only this thread
    // may touch, and an empty kind takes its place. What comes once a message is kept inline: an
    // event without credit, what a long run is made of, costs a step along the queue.
    void pop()
    {
        auto const* e = std::get_if<Msg::Event>(&m_at->kind);
        if (!e || e->credit.amount() > 0)
            spend();
        if (++m_at == m_now.end())
            take_later();
    }

private:
    [[gnu::noinline]] void spend()
    {
        if (auto* e = std::get_if<Msg::Event>(&m_at->kind))
            e->credit = {};
        else
            m_at->kind.emplace<Msg::EngineSilent>();
    }
    [[gnu::noinline]] void take_later()
    {
        Dropper::instance().drop(std::exchange(m_now, std::move(m_later)));
        m_later.clear();
        m_at = m_now.begin();
    }

    MsgRx& m_rx;
    std::deque<Msg> m_now;
    // The message in front, in m_now.
    std::deque<Msg>::iterator m_at = m_now.begin();
    // Taken while the last of m_now was in front.
    std::deque<Msg> m_later;
};

}

namespace {

// A run's time: when it started and when its slice is spent. The clock is read once every few
// messages of a run of events.
struct Slice {
    std::chrono::nanoseconds length;
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point end = t0 + length;
    std::size_t until_clock = 0;

    void restart()
    {
        t0 = std::chrono::steady_clock::now();
        end = t0 + length;
    }
    bool spent()
    {
        if (until_clock > 0) {
            --until_clock;
            return false;
        }
        until_clock = 15;
        return std::chrono::steady_clock::now() >= end;
    }
};

// A shortcut typed into a page: the keyboard comes back to the window first, then the key
// runs as if typed outside the page. Its handlers update the root themselves, so it is
// dispatched after the root's update that reads the page, never inside it. False once the
// window is gone.
bool run_page_shortcut(ui::WindowHandle const& window, Msg::PageShortcut const& shortcut)
{
    auto ks = ui::Keystroke::parse(shortcut.keystroke);
    if (!ks)
        return true;
    auto page_shown = window.update_root<Root>(
        [](Root& root, ui::Window&, RootCx&) { return root.tabs.web() && root.tabs.web()->shown(); });
    if (!page_shown)
        return false;
    return window
        .update([&](ui::Window& w, ui::App& app) {
            if (*page_shown)
                w.take_x11_focus();
            w.dispatch_keystroke(app, *ks);
        })
        .has_value();
}

// The message in front, and a run of server events after it, applied in one update that
// publishes once, after its last: no frame is drawn between them. False once the window is
// gone.
bool apply_run(ui::WindowHandle const& window, Taken& taken, Slice& slice, std::size_t& count)
{
    return window
        .update_root<Root>([&](Root& root, ui::Window& w, RootCx& cx) {
            // Each message of the run is handled as `Root::apply_msg` would, knowing what came
            // before it: a streamed part skips what the part before it did.
            Dispatch dispatch { root, w, cx };
            for (;;) {
                auto& msg = taken.front();
                auto const* next = taken.next();
                bool more_events = is_event(msg) && next && is_event(*next) && !slice.spent();
                bool changed = std::visit(dispatch, msg.kind);
                dispatch.after_part = is_streamed_part(msg);
                // The tabs follow the active session once the run is applied: whatever reads them
                // on the way follows it first.
                if (!more_events) {
                    if (changed)
                        root.publish(w, cx);
                    root.tabs.follow_session(root);
                    return;
                }
                taken.pop();
                ++count;
            }
        })
        .has_value();
}

// A run that took long is told on standard error; its label is built only then.
void note_run(std::string first_label, std::size_t count, Slice const& slice)
{
    if (auto hub = cdp_server::started_hub())
        hub->serving.store(false);
    double ms
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - slice.t0).count();
    if (ms > 50.0)
        if (auto line = slow_line(batch_label(std::move(first_label), count), ms))
            std::fputs(line->c_str(), stderr);
}

}

ui::Task<void> pump_messages(MsgRx rx, ui::WindowHandle window, std::chrono::nanoseconds length)
{
    // The pump handles the messages it took as one run, timed and published as one, until none is
    // left or its slice is spent: then it gives way, so that a key typed meanwhile is handled and a
    // frame is drawn, whatever floods it (a terminal, the engine's events, DevTools).
    Taken taken(rx);
    Slice slice { length };
    std::string first_label;
    std::size_t count = 0;
    for (;;) {
        if (taken.empty()) {
            auto msg = co_await ui::recv(rx);
            if (!msg)
                co_return;
            slice.restart();
            count = 0;
            taken.add(std::move(*msg));
        }
        if (auto* shortcut = std::get_if<Msg::PageShortcut>(&taken.front().kind)) {
            if (!run_page_shortcut(window, *shortcut))
                co_return;
        } else {
            if (count++ == 0)
                first_label = label(taken.front());
            if (!apply_run(window, taken, slice, count))
                co_return;
        }
        bool more = taken.next() != nullptr;
        taken.pop();
        if (more && std::chrono::steady_clock::now() >= slice.end) {
            co_await ui::next_turn();
            slice.restart();
            count = 0;
            slice.until_clock = 0;
            continue;
        }
        if (more || count == 0)
            continue;
        // Taken, leaving it empty: the next run's first message sets it again.
        note_run(std::exchange(first_label, {}), count, slice);
    }
}

ui::Task<void> pump_gtk()
{
    // GTK's work is run when its main context has some, and a pass that left work comes back soon,
    // after the loop's own events and frame. While GTK is down the pump sleeps until a part wants
    // it, and looks again now and then only while the page engine is started ahead.
    bool more = false;
    for (;;) {
        if (more)
            co_await ui::timer(1ms);
        else if (webview::linux_::starting_ahead())
            co_await ui::timer(8ms);
        else
            co_await ui::gtk_work();
        webview::linux_::start_ahead();
        more = ui::gtk_is_up() && ui::gtk_iterate();
    }
}

void start_due_schedules(Root& root, std::int64_t now, ui::Window& w, RootCx& cx)
{
    // Without the engine they stay due, and start once each when it is ready.
    if (!root.client())
        return;
    auto due = root.schedules.take_due(root, now);
    if (due.empty())
        return;
    auto const& projects = root.session_list().projects();
    for (auto& s : due) {
        bool known = std::any_of(
            projects.begin(), projects.end(), [&](auto const& p) { return p.path == s.project; });
        auto folder = known ? s.project : root.session_list().active_project();
        if (auto refused = root.create_session_in(
                std::move(folder), false, Start { Start::Schedule { s.prompt } }, std::nullopt))
            std::fprintf(stderr, "schedule %s: %s\n", s.id.c_str(), base::json::write(*refused).c_str());
    }
    root.publish(w, cx);
}

ui::Task<void> check_updates(ui::WindowHandle window)
{
    co_await ui::timer(update::Updates::first_pass);
    for (;;) {
        auto alive = window.update_root<Root>([&](Root& root, ui::Window& w, RootCx&) {
            if (root.updates.periodic_pass(root, update::WallClock::now()))
                w.refresh();
        });
        if (!alive)
            co_return;
        co_await ui::timer(update::Updates::pass_interval);
    }
}

ui::Task<void> tick_schedules(ui::WindowHandle window)
{
    for (;;) {
        co_await ui::timer(1s);
        auto alive = window.update_root<Root>([&](Root& root, ui::Window& w, RootCx& cx) {
            start_due_schedules(root, std::max<std::int64_t>(std::time(nullptr), 0), w, cx);
            root.dictation.tick(root, w, cx);
            if (root.tasks.tick(root))
                w.refresh();
        });
        if (!alive)
            co_return;
    }
}
