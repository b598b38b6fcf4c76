#include <app/views/handlers/conversation.hpp>

namespace views {

Handler command_or_toast(model::Command c, std::string lead)
{
    return [c = std::move(c), lead = std::move(lead)](Root& root, ui::Window& w, RootCx& cx) {
        root.browser_follow_session();
        auto result = root.run_command(c, w, cx);
        root.browser_follow_session();
        if (auto const* o = result.if_object())
            if (auto const* error = o->if_contains("error"); error && error->is_string())
                root.show_toast(lead + std::string(error->get_string()), w, cx);
        root.publish(w, cx);
    };
}

ui::Div::MouseDownFn on_outside_of(RootRef self, std::string opener, Handler close)
{
    return [self = std::move(self), opener = std::move(opener), close = std::move(close)](
               ui::MouseDownEvent const& e, ui::Window& w, ui::App& app) {
        if (e.button != ui::MouseButton::Left)
            return;
        (void)self.update(app, [&](Root& root, RootCx& cx) {
            for (auto const& element : root.a11y.published()->copy()) {
                auto [x, y, width, height] = element.bounds;
                ui::Bounds box { { x, y }, { width, height } };
                if (element.id == opener && box.contains(e.position))
                    return;
            }
            close(root, w, cx);
        });
    };
}

}
