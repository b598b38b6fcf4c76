/*
 * Makes the starting divs for cards, captions, monospaced rows and error rows, with colours and
 * fonts taken from the theme, for callers to fill.
 */
#include <app/widgets/style.hpp>

#include <string>

namespace style {

ui::Div card(theme::Colors const& c, float radius, Edge edge)
{
    auto color = edge == Edge::strong ? c.border_strong : c.border;
    return ui::div().rounded(radius).border(1).border_color(color);
}

ui::Div caption(theme::Theme const& t, float size, Tone tone)
{
    // The size passes through the theme's scaling, unlike a card's radius, which is used as given.
    return ui::div()
        .text_size(ui::px(t.scaled(size)))
        .text_color(tone == Tone::faint ? t.text_faint : t.text_muted);
}

ui::Div mono_row(theme::Theme const& t, float size)
{
    return ui::div().font_family(std::string(t.fonts.mono)).text_size(ui::px(t.scaled(size)));
}

ui::Div error_row(theme::Theme const& t, float size)
{
    return ui::div().text_size(ui::px(t.scaled(size))).text_color(t.danger);
}

}
