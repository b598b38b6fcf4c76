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

ui::Div key_cap(std::string text, theme::Theme const& t)
{
    return ui::div()
        .flex_row()
        .flex_none()
        .items_center()
        .justify_center()
        .min_w(ui::px(22))
        .h(ui::px(22))
        .px_(ui::px(6))
        .border(1)
        .border_color(t.border_strong)
        .rounded(5)
        .bg(t.surface_muted)
        .text_size(ui::px(t.scaled(11.5f)))
        .font_weight(500)
        .text_color(t.text_muted)
        .whitespace_nowrap()
        .child(std::move(text))
        .take();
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

void Root::shortcuts_frame_start(ui::Window& window)
{
    keys::serve_focus(*this, Overlay::shortcuts, shortcuts_focus, window);
}
