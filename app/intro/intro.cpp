// The intro's timeline: a run's start, the timers that play it and let it leave, and the skip.

#include <app/intro/intro.hpp>

#include <app/model/viewmodel.hpp>
#include <app/model/window_state.hpp>

#include <ui/executor.hpp>
#include <ui/gtk.hpp>

#include <chrono>

namespace intro {

std::atomic<std::uint64_t> RUNS { 0 };

namespace {

    // After `seconds`, `fn` inside an update of the root; nothing once the window is gone.
    ui::Task<void> later(float seconds, RootLink link, ui::App& app, RootLink::Fn fn)
    {
        co_await ui::timer(std::chrono::duration_cast<ui::Duration>(std::chrono::duration<float>(seconds)));
        (void)link.update(app, fn);
    }

}

void Intro::start(model::ViewModel& vm, std::optional<bool> calm)
{
    auto& state = vm.intro({});
    m_phase = Starting {};
    m_run = RUNS.fetch_add(1);
    m_calm = calm.value_or(ui::reduced_motion());
    state.playing = true;
    state.calm = m_calm;
}

void Intro::play(Services& s, RootCx& cx, std::optional<bool> calm)
{
    start(s.model(), calm);
    s.mark_snapshot_stale();
    cx.notify();
}

void Intro::skip(Services& s, RootCx& cx)
{
    if (!covers())
        return;
    m_phase = Leaving { skip_seconds };
    after(skip_seconds, &Intro::left, s, cx);
    cx.notify();
}

void Intro::after(float seconds, Step step, Services& s, RootCx& cx)
{
    // The intro lives in the root, which the link reaches only while it lives.
    cx.spawn(later(seconds, s.link(), cx.app(),
                 [this, run = m_run, step](Services& root, RootCx& rcx) {
                     if (m_run != run || is_off())
                         return;
                     (this->*step)(root, rcx);
                 }))
        .detach();
}

void Intro::played(Services& s, RootCx& cx)
{
    if (!std::holds_alternative<Playing>(m_phase))
        return;
    float leave = m_calm ? calm_leave_seconds : leave_seconds;
    m_phase = Leaving { leave };
    after(leave, &Intro::left, s, cx);
    cx.notify();
}

void Intro::left(Services& s, RootCx& cx)
{
    if (!leaving())
        return;
    m_phase = Off {};
    s.window_state().intro({}).playing = false;
    s.mark_snapshot_stale();
    cx.notify();
}

}
