#pragma once

// Two wrappers of a labelled control: `Labelled` gives it its entry in the registry (id, role, label
// and, when focusable, its focus handle), `Pressable` runs one handler on a click and on the
// keyboard's activate action while it has focus.

#include <app/core/a11y.hpp>
#include <app/core/actions.hpp>
#include <app/core/services.hpp>

#include <ui/div.hpp>
#include <ui/focus.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace a11y {

struct Labelled {
    // Appends the registry's probe as the element's last child; the id and the tab order are the
    // caller's.
    static ui::Div labelled(ui::Div element, A11y const& registry, std::string_view id, std::string_view role,
        std::string_view label, std::optional<ui::FocusHandle> focus, ui::Hsla ring_color)
    {
        element.child(
            registry.probe(std::string(id), role, std::string(label), std::move(focus), ring_color));
        return element;
    }
};

struct Pressable {
    // The handler gets the root, the window and the root's context; the root is reached through a
    // weak handle, so a press after it is gone does nothing.
    template<typename Handler>
    static ui::Div on_press(ui::Div element, ui::FocusHandle const& focus, RootCx& cx, Handler handler)
    {
        auto shared = std::make_shared<Handler>(std::move(handler));
        auto weak = cx.weak_entity();
        auto run = [weak, shared](ui::Window& w, ui::App& app) {
            (void)weak.update(app, [&](Root& r, RootCx& rcx) { (*shared)(r, w, rcx); });
        };
        element.track_focus(focus);
        element.key_context("A11yControl");
        element.on_click([run](ui::ClickEvent const&, ui::Window& w, ui::App& app) { run(w, app); });
        element.on_action<Activate>([run](Activate const&, ui::Window& w, ui::App& app) { run(w, app); });
        return element;
    }
};

}
