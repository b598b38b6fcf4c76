/*
 * Gathers the controls of a frame and hands them to other threads when they differ from the last
 * list handed over. A probe's first canvas callback appends its control to the shared frame vector
 * and its second paints the focus ring. The commit's canvas has only a second callback, which
 * calls publish, so it must run after the probes or their controls would land in the next list.
 * The mutex guards the published list alone; the frame vector is used without it.
 */
#include <app/widgets/a11y_probe.hpp>

#include <ui/window.hpp>

namespace a11y {

namespace {

bool same(std::vector<ElementInfo> const& a, std::vector<ElementInfo> const& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].label != b[i].label || a[i].role != b[i].role || a[i].bounds != b[i].bounds)
            return false;
    return true;
}

ui::AnyElement filling(ui::Canvas c)
{
    ui::LayoutStyle fill;
    fill.position = ui::Position::Absolute;
    fill.inset = ui::Edges<ui::Length>::all(ui::px(0));
    fill.width = ui::percent(100);
    fill.height = ui::percent(100);
    c.style(fill);
    ui::AnyElement out(std::move(c));
    return out;
}

}

ui::AnyElement probe(Registry const& registry, std::string id, std::string role, std::string label,
    std::optional<ui::FocusHandle> focus, ui::Hsla ring_color)
{
    auto info = std::make_shared<ElementInfo>(ElementInfo { std::move(id), std::move(role), std::move(label), {}, focus });
    auto frame = registry.frame;
    auto rings = registry.rings;
    return filling(ui::canvas(
        [info, frame](ui::Bounds b, ui::Window& w, ui::App&) {
            // Controls scrolled wholly out of view are not listed; a half-visible one keeps its full bounds.
            if (b.intersects(w.content_mask())) {
                info->bounds = b;
                frame->push_back(*info);
            }
        },
        [focus, rings, ring_color](ui::Bounds b, ui::Window& w, ui::App&) {
            if (!rings->load() || !focus || !focus->is_focused(w))
                return;
            // The box grows by 2 on each side, so width and height grow by 4 and the border
            // surrounds the control.
            ui::Quad ring { { { b.left() - 2, b.top() - 2 }, { b.size.width + 4, b.size.height + 4 } }, ui::transparent(),
                ui::Edges<float>::all(2), ring_color, ui::BorderStyle::Solid, ui::Corners<float>::all(6) };
            w.paint_quad(ring);
        }));
}

void publish(Registry const& registry)
{
    std::vector<ElementInfo> next = std::move(*registry.frame);
    // A moved-from vector has no promised contents, so it is emptied before the next frame appends
    // to it.
    registry.frame->clear();
    std::lock_guard lock(registry.published->mutex);
    if (same(registry.published->elements, next))
        return;
    registry.published->elements = std::move(next);
    ++registry.published->version;
}

ui::AnyElement commit(Registry const& registry)
{
    return filling(ui::canvas(nullptr, [registry](ui::Bounds, ui::Window&, ui::App&) { publish(registry); }));
}

}
