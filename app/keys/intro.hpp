#pragma once

// The first-run intro: its phases, the run number its timers carry, and the scene at a time t.
// The icon turns into the emblem, the wordmark and tagline rise, three steps are routed to three
// model tiers, and the closing line appears; then it fades over the normal interface.

#include <app/model/records.hpp>
#include <app/widgets/theme.hpp>

#include <ui/element.hpp>

#include <atomic>
#include <cstdint>
#include <string_view>
#include <variant>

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

struct Intro {
    Phase phase = Off {};
    std::uint64_t run = 0;
    bool calm = false; // the desktop asks for reduced motion

    // A new run in phase Starting; the view model's state says it plays, and whether calmly.
    static Intro start(model::IntroState&);
    bool is_off() const { return std::holds_alternative<Off>(phase); }
    // Starting or Playing: the intro covers the window and takes its keys.
    bool covers() const
    {
        return std::holds_alternative<Starting>(phase) || std::holds_alternative<Playing>(phase);
    }
};

struct Look {
    ui::Hsla wordmark, tagline, closing, border, text, background, glow;
    float scale = 1; // the interface font size over 15
    bool calm = false;
};
Look look_of(theme::Theme const&, bool calm);

// The easings of the scene; each argument is clamped to [0, 1] first.
float ease_out(float x);
float ease_in_out(float x);

ui::AnyElement scene(Look const&, float t);
// One routing row at its own time r.
ui::AnyElement route(std::string_view step, std::string_view tier, Look const&, float r);

// "velquin. The right model for each task. The Quorim picks each step’s model."
std::string_view label();

}
