// The side panes' frame, registered controls and closing.

#include <app/frame/pane.hpp>

#include <app/core/command.hpp>

namespace views {

ui::Div side_pane(Services const& r, theme::Theme const& t, model::Pane pane, float default_width)
{
    auto const& panes = r.model.layout().panes;
    auto it = panes.find(model::pane_name(pane));
    return ui::div()
        .flex()
        .flex_col()
        .flex_none()
        .w(ui::px(it != panes.end() ? it->second : default_width))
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

void close_pane(Services& s, ui::Window& window, RootCx& cx)
{
    (void)s.execute(model::Command::OpenPane { model::Pane::none }, window, cx);
    s.publish(window, cx);
}

ui::Div registered(Services& r, theme::Theme const& t, ui::Div control, std::string id, std::string_view role,
    std::string label)
{
    return control.relative()
        .child(r.a11y.probe(std::move(id), role, std::move(label), std::nullopt, t.accent))
        .take();
}

}
