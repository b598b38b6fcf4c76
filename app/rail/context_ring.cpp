/*
 * Draws a percentage as a small ring and writes token counts in short form. `ring()` picks the
 * colour from the raw percentage but clamps the value used for the arc. At paint time
 * `arc_steps()` turns that fraction into a segment count and `arc_points()` turns both into the
 * points of the stroke.
 */
#include <app/rail/context_ring.hpp>

#include <ui/scene.hpp>
#include <ui/window.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace context_ring {

namespace {

    std::string one_decimal(double x, char unit)
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f", x);
        std::string s = buf;
        if (s.ends_with(".0"))
            s.resize(s.size() - 2);
        return s + unit;
    }

    constexpr std::uint32_t full_turn = 64;
    constexpr float radius = 6;
    constexpr float stroke_width = 2;

}

std::string format_tokens(std::uint64_t n)
{
    if (n < 1000)
        return std::to_string(n);
    // The limit sits below a million because of rounding: 999,949 gives 999.9K, while 999,950
    // could round to 1000K and so becomes 1M.
    if (n < 999'950)
        return one_decimal(static_cast<double>(n) / 1000.0, 'K');
    return one_decimal(static_cast<double>(n) / 1'000'000.0, 'M');
}

std::vector<ui::Point> arc_points(float f, std::uint32_t steps, ui::Point centre, float r)
{
    std::vector<ui::Point> out;
    if (steps == 0)
        return out;
    out.reserve(steps + 1);
    for (std::uint32_t i = 0; i <= steps; ++i) {
        // Angle 0 is the top and the arc runs clockwise, as y grows downwards; a quarter ends at
        // the right.
        double a = f * 2 * std::numbers::pi * i / steps;
        out.push_back({ static_cast<float>(centre.x + r * std::sin(a)),
            static_cast<float>(centre.y - r * std::cos(a)) });
    }
    return out;
}

std::uint32_t arc_steps(float fraction)
{
    // Written as a negation so that NaN also gives no arc.
    if (!(fraction > 0))
        return 0;
    fraction = std::min(fraction, 1.0f);
    // Rounding up keeps small values visible: 0.01 gives 0.64, hence one segment, and 0.5 gives
    // 32.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(fraction * full_turn)));
}

ui::Hsla usage_color(theme::Colors const& c, float percent)
{
    return percent >= 80 ? c.danger : c.accent;
}

ui::AnyElement ring(theme::Colors const& c, float percent)
{
    ui::Hsla track = c.border_strong;
    ui::Hsla arc = usage_color(c, percent);
    float fraction = std::clamp(percent, 0.0f, 100.0f) / 100;
    ui::LayoutStyle box;
    box.width = ui::px(16);
    box.height = ui::px(16);
    box.shrink = 0;
    return ui::canvas(nullptr, [track, arc, fraction](ui::Bounds b, ui::Window& w, ui::App&) {
        ui::Point centre { b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2 };
        // The track is painted first so that the arc lies on top.
        w.paint_primitive(ui::PathPrimitive {
            arc_points(1, full_turn, centre, radius), true, stroke_width, track, std::nullopt });
        if (auto steps = arc_steps(fraction))
            w.paint_primitive(ui::PathPrimitive {
                arc_points(fraction, steps, centre, radius), false, stroke_width, arc, std::nullopt });
    }).style(box);
}

}
