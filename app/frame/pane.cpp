// The side panes' frame, registered controls and closing.

#include <app/frame/pane.hpp>

#include <app/core/command.hpp>
#include <app/frame/state.hpp>
#include <app/model/window_state.hpp>

namespace views {

float shown_width(Services const& s, resize::Resizing const& key)
{
    // Before the first frame the window's width is not known: the stored width, within its limits.
    return resize::shown_width(key, s.window_state().layout(), s.view() ? s.view()->areas : resize::Areas {});
}

// The column neither grows nor shrinks, because shown_width has already fitted it to the window.
ui::Div side_pane(Services const& r, theme::Theme const& t, model::Pane pane)
{
    return ui::div()
        .flex()
        .flex_col()
        .flex_none()
        .w(ui::px(shown_width(r, resize::Resizing::of_pane(pane))))
        .h_full()
        .border_l(1)
        .border_color(t.border)
        .bg(t.surface)
        .text_color(t.text)
        .font_family(std::string(t.fonts.ui));
}

ui::Div pane_header(theme::Theme const& t, ui::Length gap, ui::Length padding)
{
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .h(ui::px(36))
        .flex_none()
        .gap(gap)
        .px_(padding)
        .border_b(1)
        .border_color(t.border);
}

// Closing is the OpenPane command with no pane, so it takes the same path as opening one. The
// command's result is dropped, and publishing follows whatever it was.
void close_pane(Services& s, ui::Window& window, RootCx& cx)
{
    (void)s.execute(model::Command::OpenPane { model::Pane::none }, window, cx);
    s.publish(window, cx);
}

// The probe becomes a child of the control, so it is present only while the control is. Making the
// control relative has absolutely positioned children placed against it and not against an outer
// element; listed() leaves that to its caller.
ui::Div registered(Services& r, theme::Theme const& t, ui::Div control, std::string id, std::string_view role,
    std::string label)
{
    return control.relative()
        .child(r.a11y().probe(std::move(id), role, std::move(label), std::nullopt, t.accent))
        .take();
}

}
