#pragma once

// What a side pane is framed with: its column at the width the user dragged it to, the row at its
// top, its controls registered with the window's element list, and its closing.

#include <app/core/services.hpp>
#include <app/model/resize.hpp>

#include <app/widgets/theme.hpp>

#include <ui/div.hpp>

#include <string>
#include <string_view>

namespace views {

// Registers a control with the window's element list (id, role, label), without a focus handle, so
// that the automation socket lists it but it takes no place in the tab order.
ui::Div registered(Services&, theme::Theme const&, ui::Div control, std::string id, std::string_view role,
    std::string label);

// The width a side area is drawn at this frame: the one the user dragged it to (or its default),
// narrowed as far as its minimum where the window is too narrow for it beside the others.
float shown_width(Services const&, resize::Resizing const&);

// A side pane's column at its shown width, with its left border, colours and font; and the
// 36-pixel row at its top, over a rule.
ui::Div side_pane(Services const&, theme::Theme const&, model::Pane);
ui::Div pane_header(theme::Theme const&, ui::Length gap, ui::Length padding);

// The window's theme, or the default light one before the window has set it.
inline theme::Theme const& theme_of(ui::App& app)
{
    if (app.has_global<theme::Theme>())
        return app.global<theme::Theme>();
    static theme::Theme const fallback = theme::Theme::resolve(theme::Mode::light, 15, ui::Appearance::Light);
    return fallback;
}

// A button listed with the window's controls under its id, for the keyboard and automation.
inline ui::Div listed(Services& r, theme::Theme const& t, ui::Div control, std::string id, std::string label)
{
    return std::move(
        control.child(r.a11y().probe(std::move(id), "button", std::move(label), std::nullopt, t.accent)));
}

// Closes the right-hand pane, then publishes.
void close_pane(Services&, ui::Window&, RootCx&);

}
