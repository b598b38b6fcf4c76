/*
 * Builds the handle for dragging an area's edge and the row that sets it beside the content; the
 * handle shows its state and passes on the press, and changes no width itself.
 */
#include <app/widgets/resize.hpp>

#include <ui/window.hpp>

namespace resize {

ui::Div handle(std::string id, Side side, bool active, theme::Colors const& c,
    std::function<void(ui::MouseDownEvent const&, ui::Window&, ui::App&)> on_press)
{
    auto line = ui::div().w(ui::px(2)).h_full().take();
    if (active)
        line.bg(c.accent.opacity(0.6f));
    else
        line.group_hover_bg(id, c.accent.opacity(0.45f));
    // The id is also the group's name, so hovering anywhere on the 7 px strip lights the 2 px
    // line.
    auto h
        = ui::div()
              .id(id)
              .group(id)
              .absolute()
              .top(ui::px(0))
              .bottom(ui::px(0))
              .w(ui::px(7))
              .flex_row()
              .justify_center()
              .cursor(ui::CursorStyle::ResizeColumn)
              .on_mouse_down(ui::MouseButton::Left,
                  [on_press = std::move(on_press)](ui::MouseDownEvent const& e, ui::Window& w, ui::App& cx) {
                      cx.stop_propagation();
                      if (on_press)
                          on_press(e, w, cx);
                      w.refresh();
                  })
              .take();
    // With 7 px of width, an offset of -4 leaves 4 px outside the edge and 3 px inside.
    if (side == Side::Left)
        h.left(ui::px(-4));
    else
        h.right(ui::px(-4));
    return std::move(h.child(std::move(line)));
}

ui::Div pane_frame(ui::AnyElement content, ui::AnyElement handle)
{
    // The frame is relative so that the absolute handle is placed against its edges.
    return ui::div()
        .relative()
        .flex_row()
        .flex_none()
        .h_full()
        .child(std::move(content))
        .child(std::move(handle))
        .take();
}

}
