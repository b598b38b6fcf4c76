/*
 * Builds the small bordered box that shows one key, with colours and text size taken from the
 * theme.
 */
#include <app/keys/overlay.hpp>

#include <app/widgets/controls.hpp>

namespace keys {

ui::Div key_cap(std::string text, theme::Theme const& t)
{
    // The height is fixed while the width may grow, so "Esc" widens its cap.
    return ui::div()
        .flex_row()
        .flex_none()
        .items_center()
        .justify_center()
        .min_w(ui::px(22))
        .h(ui::px(22))
        .px_(ui::px(6))
        .border(1)
        .border_color(t.border_strong)
        .rounded(5)
        .bg(t.surface_muted)
        .text_size(ui::px(t.scaled(11.5f)))
        .font_weight(500)
        .text_color(t.text_muted)
        .whitespace_nowrap()
        .child(std::move(text))
        .take();
}

}
