#include <app/keys/overlay.hpp>

#include <app/widgets/controls.hpp>

#include <ui/window.hpp>

namespace keys {

theme::Theme look(Root const& r, ui::App& app)
{
    if (app.has_global<theme::Theme>())
        return app.global<theme::Theme>();
    auto const& user = r.model.settings.user;
    return theme::Theme::resolve(user.theme, user.font_size, r.appearance);
}

void serve_focus(Root& r, Overlay which, ui::FocusHandle const& target, ui::Window& window)
{
    auto slot = static_cast<std::size_t>(which);
    auto request = std::exchange(r.focus_requests[slot], FocusRequest::none);
    auto& back = r.focus_returns[slot];
    if (request == FocusRequest::open) {
        auto focused = window.focused();
        if (!focused || *focused != target)
            back = focused;
        window.focus(target);
    } else if (request == FocusRequest::close) {
        auto to = std::exchange(back, std::nullopt);
        window.focus(to ? *to : r.focus_handle);
    }
}

}
