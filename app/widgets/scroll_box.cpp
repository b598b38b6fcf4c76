#include <app/widgets/scroll_box.hpp>

#include <ui/element.hpp>
#include <ui/window.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace scroll_box {

namespace {

    // Per-thread registries of the UI thread; each is touched for one lookup or change at a time.
    thread_local std::unordered_map<std::string, ui::ScrollHandle> handles;
    thread_local std::optional<Drag> current_drag;
    // A box's height offset while a sideways gesture goes on past it: the content's own scrolling
    // may take the gesture's small vertical part, which the box puts back at its next frame.
    thread_local std::vector<std::pair<ui::ScrollHandle, float>> held;

    void set_y(ui::ScrollHandle h, float y)
    {
        h.set_offset({ h.offset().x, y });
    }

}

ui::ScrollHandle handle(std::string const& id)
{
    auto [it, fresh] = handles.try_emplace(id);
    return it->second;
}

void forget_all()
{
    handles.clear();
    current_drag.reset();
    held.clear();
}

std::optional<Drag> const& drag()
{
    return current_drag;
}

std::optional<Thumb> thumb_of(float h, float m, float y)
{
    if (h <= 0 || m < 0.5f)
        return std::nullopt;
    float length = std::clamp(h * h / (h + m), std::min(24.f, h), h);
    float f = std::clamp(-y / m, 0.f, 1.f);
    return Thumb { (h - length) * f, length };
}

namespace {

    using Hit = std::shared_ptr<std::optional<ui::Hitbox>>;

    // The wheel over the box scrolls it while it can move that way.
    void on_wheel(Hit const& hit, ui::ScrollHandle h, ui::Window& w)
    {
        w.on_mouse_event<ui::ScrollWheelEvent>(
            [hit, h](ui::ScrollWheelEvent const& e, ui::DispatchPhase phase, ui::Window& w, ui::App& cx) {
                if (phase != ui::DispatchPhase::Capture || !*hit || !(*hit)->is_hovered(w))
                    return;
                auto d = e.pixel_delta(std::round(w.line_height()));
                // A sideways gesture is not the box's: it goes on to what scrolls sideways (a code
                // block inside, a pane outside), and the box keeps its height offset.
                if (std::abs(d.x) >= std::abs(d.y)) {
                    if (std::none_of(held.begin(), held.end(), [&](auto const& e) { return e.first == h; }))
                        held.emplace_back(h, h.offset().y);
                    return;
                }
                float max = h.max_offset().height, y = h.offset().y;
                if (max <= 0)
                    return;
                float next = std::clamp(y + d.y, -max, 0.f);
                if (next == y)
                    return; // at that end already: the next box out takes the wheel
                set_y(h, next);
                cx.stop_propagation();
                w.refresh();
            });
    }

    // A drag of the thumb moves the content in proportion; a release anywhere ends it.
    void on_thumb_drag(ui::ScrollHandle h, std::string const& id, ui::Window& w)
    {
        w.on_mouse_event<ui::MouseMoveEvent>(
            [h, id](ui::MouseMoveEvent const& e, ui::DispatchPhase phase, ui::Window& w, ui::App&) {
                if (phase != ui::DispatchPhase::Bubble || !current_drag || current_drag->id != id)
                    return;
                if (!e.pressed.contains(ui::MouseButton::Left)) {
                    current_drag.reset();
                    return;
                }
                float vis = h.bounds().size.height, max = h.max_offset().height;
                auto t = thumb_of(vis, max, h.offset().y);
                if (!t)
                    return;
                float track = vis - std::min(vis, t->length);
                float next = current_drag->start_offset
                    - (e.position.y - current_drag->start_y) * max / std::max(track, 1.f);
                set_y(h, std::clamp(next, -max, 0.f));
                w.refresh();
            });
        w.on_mouse_event<ui::MouseUpEvent>(
            [](ui::MouseUpEvent const&, ui::DispatchPhase phase, ui::Window&, ui::App&) {
                if (phase == ui::DispatchPhase::Bubble)
                    current_drag.reset();
            });
    }

    // The layer over the content that takes the wheel and the thumb's drag.
    ui::AnyElement overlay(Hit hit, ui::ScrollHandle h, std::string id)
    {
        auto layer
            = ui::canvas([hit](ui::Bounds b, ui::Window& w, ui::App&) { *hit = w.insert_hitbox(b, false); },
                [hit, h, id](ui::Bounds, ui::Window& w, ui::App&) {
                    on_wheel(hit, h, w);
                    on_thumb_drag(h, id, w);
                });
        ui::LayoutStyle fill;
        fill.position = ui::Position::Absolute;
        fill.inset = ui::Edges<ui::Length>::all(ui::px(0));
        fill.width = ui::percent(100);
        fill.height = ui::percent(100);
        layer.style(fill);
        return layer;
    }

    ui::AnyElement thumb(std::string const& id, ui::ScrollHandle h, Thumb t, ui::Hsla color)
    {
        return ui::div()
            .id(id + "-thumb")
            .absolute()
            .top(ui::px(t.top))
            .right(ui::px(2))
            .w(ui::px(6))
            .h(ui::px(t.length))
            .rounded_full()
            .bg(color)
            .cursor(ui::CursorStyle::Arrow)
            .on_mouse_down(ui::MouseButton::Left,
                [h, id](ui::MouseDownEvent const& e, ui::Window&, ui::App& cx) {
                    cx.stop_propagation();
                    current_drag = Drag { id, e.position.y, h.offset().y };
                })
            .take();
    }

}

ui::Div wrap(std::string id, ui::Div content, ui::Hsla thumb_color)
{
    auto h = handle(id);
    for (auto it = held.begin(); it != held.end(); ++it)
        if (it->first == h) {
            set_y(h, it->second);
            held.erase(it);
            break;
        }
    content.track_scroll(h);
    float vis = h.bounds().size.height, m = h.max_offset().height, y = h.offset().y;
    auto box = ui::div()
                   .relative()
                   .child(std::move(content))
                   .child(overlay(std::make_shared<std::optional<ui::Hitbox>>(), h, id))
                   .take();
    if (auto t = thumb_of(vis, m, y))
        box.child(thumb(id, h, *t, thumb_color));
    return box;
}

}
