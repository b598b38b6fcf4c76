/*
 * Builds the placeholder box for a picture that can't be drawn. The icon and tooltip are there at
 * every size, and the file name and a short message join them when the box is large enough.
 * Colours and text sizes come from the theme passed in.
 */
#include <app/widgets/unshown_picture.hpp>

#include <app/widgets/controls.hpp>
#include <app/widgets/icons.hpp>

namespace controls {

ui::Div unshown_picture(std::string const& name, float width, float height, theme::Theme const& t)
{
    // flex_none keeps a flex parent from resizing the box. The icon's size depends on height
    // alone, and the words need both limits met: a 200 by 50 box gets the 18 icon but no text, and
    // a 200 by 30 one gets the 12 icon.
    auto box = ui::div()
                   .flex_none()
                   .flex_col()
                   .items_center()
                   .justify_center()
                   .gap(ui::px(3))
                   .w(ui::px(width))
                   .h(ui::px(height))
                   .overflow_hidden()
                   .bg(t.surface_muted)
                   .tooltip(tooltip(name + " can't be shown: the file is damaged or not a picture", t))
                   .child(icons::icon(icons::Icon::TriangleAlert, t.text_faint, height < 40 ? 12 : 18));
    // Only a box that holds both lines says it in words; a thumbnail keeps the mark and the tooltip.
    if (width >= 120 && height >= 64)
        box.px_(ui::px(10))
            .child(ellipsized(
                ui::div().max_w(ui::percent(100)).text_size(ui::px(t.scaled(12.5f))).text_color(t.text))
                       .child(name))
            .child(ui::div()
                       .whitespace_nowrap()
                       .text_size(ui::px(t.scaled(11.5f)))
                       .text_color(t.text_muted)
                       .child("Can't be shown"));
    return box;
}

}
