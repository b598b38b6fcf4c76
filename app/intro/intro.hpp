#pragma once

// The first-run intro: its phases, the run number its timers carry, and the screen that replaces
// the window while it plays. The icon turns into the emblem, the wordmark and tagline rise, three
// steps are routed to three model tiers, and the closing line appears; then it fades over the
// normal interface. The scene itself is scene.hpp's.

#include <app/core/services.hpp>

#include <ui/div.hpp>
#include <ui/element.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <variant>

namespace model {
struct ViewModel;
}
namespace views {
struct Frame;
}

namespace intro {

struct Starting { };
struct Playing { };
struct Leaving {
    float duration = 0; // seconds
};
struct Off { };
using Phase = std::variant<Starting, Playing, Leaving, Off>;

// Gives each start a distinct number, so the timers of an earlier run do nothing.
extern std::atomic<std::uint64_t> RUNS;

inline constexpr float play_seconds = 4.8f, calm_play_seconds = 2.8f;
inline constexpr float leave_seconds = 0.7f, calm_leave_seconds = 0.35f, skip_seconds = 0.2f;

class Intro {
public:
    // A new run in phase Starting; the view model's state says it plays, and whether calmly: as
    // `calm` says, else as the desktop asks for reduced motion.
    void start(model::ViewModel&, std::optional<bool> calm = std::nullopt);
    // A replay: a new run, which the next frame plays.
    void play(Services&, RootCx&, std::optional<bool> calm = std::nullopt);
    // While it covers the window: leaves quickly. A second skip changes nothing.
    void skip(Services&, RootCx&);

    Phase const& phase() const { return m_phase; }
    std::uint64_t run() const { return m_run; }
    bool is_off() const { return std::holds_alternative<Off>(m_phase); }
    // Starting or Playing: the intro covers the window and takes its keys.
    bool covers() const
    {
        return std::holds_alternative<Starting>(m_phase) || std::holds_alternative<Playing>(m_phase);
    }
    bool leaving() const { return std::holds_alternative<Leaving>(m_phase); }

    // The frame's parts (view.cpp): a run's first frame (seen, saved, its play timer started), the
    // screen that replaces the window while it covers, and the layer it leaves over the window.
    void frame_start(views::Frame&);
    ui::Div screen(views::Frame&);
    ui::AnyElement leave_layer(views::Frame&) const;

private:
    using Step = void (Intro::*)(Services&, RootCx&);
    // After `seconds`, the step, unless the window is gone, another run started or the intro is off.
    void after(float seconds, Step, Services&, RootCx&);
    void played(Services&, RootCx&);
    void left(Services&, RootCx&);

    Phase m_phase = Off {};
    std::uint64_t m_run = 0;
    bool m_calm = false;
};

}
