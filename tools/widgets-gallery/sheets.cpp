/*
 * Builds two element trees that put the light and dark themes next to each other: one shows the
 * icons, the other the named colours. Each sheet calls its panel builder twice, first for light
 * and then for dark, and the builder resolves its own theme, so the halves share no state. The
 * tests count sprites and texts in these trees, so an extra caption or a second copy of an icon
 * changes their totals.
 */
#include "sheets.hpp"

#include <app/widgets/icons.hpp>
#include <app/widgets/theme.hpp>

#include <ui/div.hpp>

#include <cmath>
#include <cstdio>

namespace widgets_gallery {

namespace {

    // Just the mode differs between calls; the other arguments are fixed, so both halves are
    // resolved alike.
    theme::Theme themed(bool dark)
    {
        return theme::Theme::resolve(
            dark ? theme::Mode::dark : theme::Mode::light, 15, ui::Appearance::Light);
    }

    // Gives the text shown beside a swatch: the colour as hex, with the alpha added only below 1,
    // as in #191919 @ 0.055.
    std::string hex_of(ui::Hsla c)
    {
        auto rgba = ui::to_rgba(c);
        // Rounds to the nearest step: 0.5 * 255 is 127.5, which becomes 128 and prints as 80. The
        // clamp keeps each channel to two hex digits.
        auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
        char buf[32];
        if (c.a < 1)
            std::snprintf(
                buf, sizeof buf, "#%02x%02x%02x @ %.3g", byte(rgba.r), byte(rgba.g), byte(rgba.b), c.a);
        else
            std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(rgba.r), byte(rgba.g), byte(rgba.b));
        return buf;
    }

    // Each cell draws the icon twice, in the text and accent colours, over one caption, so a name
    // appears once per panel.
    ui::AnyElement icon_panel(bool dark)
    {
        auto t = themed(dark);
        // Cells have a fixed width, so the row wraps by itself. In a 1280 px sheet, 1256 px remain
        // inside the padding; nine cells need 9 * 128 + 8 * 6 = 1200, and a tenth would not fit.
        auto grid = ui::div().flex_row().flex_wrap().gap(ui::px(6)).take();
        for (auto i : icons::all())
            grid.child(ui::div()
                           .flex_col()
                           .items_center()
                           .gap(ui::px(4))
                           .w(ui::px(128))
                           .py(ui::px(6))
                           .rounded(6)
                           .bg(t.surface_muted)
                           .child(ui::div()
                                      .flex_row()
                                      .gap(ui::px(8))
                                      .child(icons::icon(i, t.text, 20))
                                      .child(icons::icon(i, t.accent, 20))
                                      .take())
                           .child(ui::div()
                                      .w_full()
                                      .px_(ui::px(4))
                                      .truncate()
                                      .text_size(ui::px(9.5f))
                                      .text_color(t.text_muted)
                                      .child(std::string(icons::name(i)))
                                      .take())
                           .take());
        return ui::div()
            .flex_col()
            .flex_1()
            .gap(ui::px(8))
            .p(ui::px(12))
            .bg(t.bg)
            .child(ui::div()
                       .text_size(ui::px(13))
                       .font_weight(600)
                       .text_color(t.text)
                       .child(std::string(dark ? "Dark" : "Light") + ": text and accent")
                       .take())
            .child(std::move(grid))
            .take();
    }

    ui::AnyElement palette_column(bool dark)
    {
        auto t = themed(dark);
        auto col = ui::div()
                       .flex_col()
                       .flex_1()
                       .gap(ui::px(3))
                       .p(ui::px(14))
                       .bg(t.bg)
                       .text_color(t.text)
                       .text_size(ui::px(12))
                       .take();
        col.child(ui::div()
                      .text_size(ui::px(15))
                      .font_weight(600)
                      .pb(ui::px(6))
                      .child(std::string(dark ? "Dark palette" : "Light palette"))
                      .take());
        // Rows are numbered from 0 in the order named() yields them.
        std::size_t n = 0;
        // A row takes 25 px with its gap, 22 + 3, so each added colour needs that much more of the
        // sheet's height.
        for (auto const& [name, color] : t.named())
            col.child(
                ui::div()
                    .flex_row()
                    .items_center()
                    .gap(ui::px(10))
                    .h(ui::px(22))
                    .child(ui::div().w(ui::px(22)).text_color(t.text_faint).child(std::to_string(n++)).take())
                    .child(ui::div()
                               .w(ui::px(56))
                               .h(ui::px(18))
                               .rounded(4)
                               .border(1)
                               .border_color(t.border_strong)
                               .bg(color)
                               .take())
                    .child(ui::div()
                               .w(ui::px(130))
                               .font_family(std::string(t.fonts.mono))
                               .child(std::string(name))
                               .take())
                    .child(ui::div()
                               .font_family(std::string(t.fonts.mono))
                               .text_color(t.text_muted)
                               .child(hex_of(color))
                               .take())
                    .take());
        return col;
    }

}

// The panels are stacked, light above dark, so each has the sheet's full width for its grid.
ui::AnyElement icon_sheet(ui::Window&, ui::App&)
{
    return ui::div()
        .flex_col()
        .size_full()
        .font_family("Inter")
        .child(icon_panel(false))
        .child(icon_panel(true))
        .take();
}

// The columns stand side by side, light on the left, so the same colour can be compared across one
// row.
ui::AnyElement theme_sheet(ui::Window&, ui::App&)
{
    return ui::div()
        .flex_row()
        .size_full()
        .font_family("Inter")
        .child(palette_column(false))
        .child(palette_column(true))
        .take();
}

}
