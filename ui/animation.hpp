#pragma once

#include <ui/clock.hpp>
#include <ui/element.hpp>

#include <functional>
#include <optional>
#include <string>

namespace ui {

float linear(float t);
// Quadratic ease-in-out.
float ease_in_out(float t);

struct Animation {
    Duration duration {};
    std::function<float(float)> easing = linear;
    // Once done it stays at 1; otherwise it starts over.
    bool once = true;
};

// Builds its child from the eased progress 0..1 each frame and asks for frames while it runs. The start
// is kept under the id, so a new id (a name and a run number) starts it over.
class AnimationElement final : public Element {
public:
    using Build = std::function<AnyElement(float progress)>;
    AnimationElement(std::string id, Animation animation, Build build)
        : m_id(std::move(id))
        , m_animation(std::move(animation))
        , m_build(std::move(build))
    {
    }

    std::optional<std::string> element_id() const override { return m_id; }
    LayoutId request_layout(Window& window, App& cx) override;
    void prepaint(Bounds, Window& window, App& cx) override { m_child.prepaint(window, cx); }
    void paint(Bounds, Window& window, App& cx) override { m_child.paint(window, cx); }

private:
    std::string m_id;
    Animation m_animation;
    Build m_build;
    AnyElement m_child;
};

inline AnimationElement with_animation(std::string id, Animation animation, AnimationElement::Build build)
{
    return AnimationElement(std::move(id), std::move(animation), std::move(build));
}

} // namespace ui
