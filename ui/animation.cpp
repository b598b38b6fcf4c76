/*
 * Turns elapsed time into progress, eases it and builds the child from it on each layout request.
 * The start time lives in the window's element state, so it outlasts this element object.
 */
#include <ui/animation.hpp>

#include <ui/window.hpp>

#include <algorithm>
#include <cmath>

namespace ui {

float linear(float t)
{
    return t;
}

float ease_in_out(float t)
{
    // The halves meet at 0.5; 0.25 gives 0.125 and 0.75 gives 0.875.
    return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.f) / 2;
}

namespace {

    struct AnimationStart {
        std::optional<Instant> at;
    };

} // namespace

LayoutId AnimationElement::request_layout(Window& window, App& cx)
{
    auto& start = window.element_state<AnimationStart>(window.current_element_key());
    Instant now = cx.now();
    // Set on the first layout only, so later frames measure from the same instant.
    if (!start.at)
        start.at = now;
    // Stays at 1 when the duration is zero, which avoids a division by zero.
    float t = 1;
    if (m_animation.duration > Duration::zero())
        t = float(std::chrono::duration<double>(now - *start.at).count()
            / std::chrono::duration<double>(m_animation.duration).count());
    bool running = true;
    if (m_animation.once) {
        running = t < 1;
        t = std::min(t, 1.f);
    } else
        t = t - std::floor(t);
    if (running)
        window.request_animation_frame();
    m_child = m_build(m_animation.easing ? m_animation.easing(t) : t);
    if (m_child.is_empty())
        m_child = AnyElement(std::string());
    return m_child.request_layout(window, cx);
}

} // namespace ui
