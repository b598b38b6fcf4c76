#pragma once

// How full the context window is, compactly: every token count's text, and the 16-pixel usage
// ring of the title area.

#include <app/widgets/theme.hpp>

#include <ui/element.hpp>
#include <ui/geometry.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace context_ring {

// 999, 1K, 1.5K, 999.9K, 1M (from 999,950), 2.5M.
std::string format_tokens(std::uint64_t);

// s + 1 points clockwise from straight above the centre over the fraction f of a turn.
std::vector<ui::Point> arc_points(float f, std::uint32_t steps, ui::Point centre, float radius);
// How many of the turn's 64 segments the arc of a fraction draws (0 for none).
std::uint32_t arc_steps(float fraction);

// The arc's colour: the danger colour from 80 %, else the accent.
ui::Hsla usage_color(theme::Colors const&, float percent);

// The 16 x 16 ring for a percentage.
ui::AnyElement ring(theme::Colors const&, float percent);

}
