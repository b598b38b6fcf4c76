/*
 * Builds one fixed-height row with a label on the left and key caps on the right, and computes a
 * smooth pulse value.
 */
#include <app/widgets/shortcuts.hpp>

#include <cmath>
#include <numbers>

namespace shortcuts {

ui::Div row(std::string id, std::string label, ui::AnyElement caps, theme::Theme const& t,
    std::optional<ui::Hsla> top_border, ui::Hsla text_color)
{
    auto r = ui::div()
                 .id(std::move(id))
                 .flex_row()
                 .flex_none()
                 .items_center()
                 .justify_between()
                 .gap(ui::rems(0.75f))
                 .h(ui::px(36))
                 .px_(ui::px(12))
                 .take();
    if (top_border)
        r.border_t(1).border_color(*top_border);
    // The zero minimum width lets a long label shrink and be truncated; the caps beside it do not
    // shrink and stay whole.
    r.child(ui::div()
                .flex_1()
                .min_w(ui::px(0))
                .truncate()
                .text_size(ui::px(t.scaled(13)))
                .text_color(text_color)
                .child(std::move(label))
                .take());
    r.child(
        ui::div().flex_row().flex_none().items_center().gap(ui::rems(0.25f)).child(std::move(caps)).take());
    return r;
}

// A quarter of the way gives (1 - 0) / 2 = 0.5. Beyond 0 to 1 the value repeats with period 1.
float pulse(float t)
{
    return (1 - std::cos(2 * std::numbers::pi_v<float> * t)) / 2;
}

}
