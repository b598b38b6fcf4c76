#pragma once

// The intro's scene at a time t, drawn from a look: the icon turns into the emblem, the wordmark
// and tagline rise, three steps are routed to three model tiers, and the closing line appears.

#include <app/widgets/theme.hpp>

#include <ui/element.hpp>

#include <string_view>

namespace intro {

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
