// The app's side of the platform: the run loop, the quit hooks, the opener and the path prompt.

#include <ui/app.hpp>
#include <ui/reply.hpp>
#include <ui/window.hpp>

#include <chrono>

namespace ui {

namespace {

    // Quit hooks get this long in all before the loop returns.
    constexpr auto quit_bound = std::chrono::seconds(2);

    // Gives "dropped" when the platform lets go of the callback without answering.
    struct DroppedGuard {
        Reply<PathPromptAnswer> reply;
        ~DroppedGuard() { reply.give(PromptDropped {}); }
    };

    Task<PathPromptAnswer> await_answer(Reply<PathPromptAnswer> reply)
    {
        co_return co_await reply;
    }

} // namespace

void App::open_url(std::string const& url, std::function<void(std::string const&, App&)> failed)
{
    if (!failed)
        return m_platform->open_url(url, {});
    // The opener reports from a thread of its own; the inbox closes with the executor, and the
    // executor goes with this app, so a late report finds nothing.
    m_platform->open_url(
        url, [inbox = m_executor.inbox(), this, failed = std::move(failed)](std::string why) {
            if (auto in = inbox.lock())
                in->post([this, failed, why = std::move(why)] { failed(why, *this); });
        });
}

// The prompt opens at once; the task only waits for its answer.
Task<PathPromptAnswer> App::prompt_for_paths(PathPromptOptions const& options)
{
    Reply<PathPromptAnswer> reply;
    {
        auto guard = std::make_shared<DroppedGuard>(reply);
        m_platform->prompt_for_paths(
            options, [guard](PathPromptAnswer a) { guard->reply.give(std::move(a)); });
    }
    return await_answer(std::move(reply));
}

void App::run_loop()
{
    EventSink sink = [this](PlatformEvent const& e) {
        if (m_window)
            m_window->dispatch(*this, e);
    };
    while (!m_quit) {
        run_turn();
        if (m_quit)
            break;
        m_platform->wait_for_events(next_deadline(), sink);
    }
    std::vector<Task<void>> hooks;
    for (auto& hook : m_quit_hooks)
        hooks.push_back(spawn(hook(*this)));
    // A bound in real time: the headless clock may never move.
    auto until = std::chrono::steady_clock::now() + quit_bound;
    auto pending = [&] {
        return std::any_of(hooks.begin(), hooks.end(), [](Task<void> const& t) { return !t.is_ready(); });
    };
    for (run_until_parked(); pending() && std::chrono::steady_clock::now() < until; run_until_parked()) {
        auto left = until - std::chrono::steady_clock::now();
        auto next = m_executor.next_deadline();
        m_platform->wait_for_events(next ? std::min(*next, now() + left) : now() + left, sink);
    }
}

} // namespace ui
