/*
 * Builds the mouse-down listener that closes a popover on a left press, first checking the pressed
 * position against the bounds of the control that opened it.
 */
#include <app/views/handlers/conversation.hpp>

#include <ui/window.hpp>

namespace views {

ui::Div::MouseDownFn on_outside_of(RootRef self, std::string opener, Handler close)
{
    // The listener owns its captures, since it runs after this call has returned.
    return [self = std::move(self), opener = std::move(opener), close = std::move(close)](
               ui::MouseDownEvent const& e, ui::Window& w, ui::App& app) {
        if (e.button != ui::MouseButton::Left)
            return;
        (void)self.update(app, [&](Root& root, RootCx& cx) {
            // Published accessibility elements are matched by exact id; a hit returns before
            // `close` runs.
            for (auto const& element : root.a11y.published()->copy()) {
                auto [x, y, width, height] = element.bounds;
                ui::Bounds box { { x, y }, { width, height } };
                if (element.id == opener && box.contains(e.position))
                    return;
            }
            // An opener that is no labelled control is found among the frame's elements by its id.
            for (auto const& element : w.elements())
                if ((element.id == opener || element.id.ends_with("/" + opener))
                    && element.bounds.contains(e.position))
                    return;
            close(root, w, cx);
        });
    };
}

}
