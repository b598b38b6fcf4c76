// The handler sequence of controls, their labelling through the window's registry, and the
// frame's theme.

#include <app/frame/frame.hpp>
#include <app/frame/state.hpp>

#include <app/core/actions.hpp>
#include <app/model/choices.hpp>

#include <ui/element.hpp>

namespace views {

// Turns handlers, which take the services, into callbacks for the window's elements, and builds
// labelled, focusable controls from them. An event callback reaches the root through its link and
// runs the handler there with the services, the window and the root's context. A full control is
// made in three steps: get a focus handle, label the element with it, then make it answer to
// presses. Two things outlive a frame: the view state, made on first use and then kept in the
// services, and the theme, kept as a global of the app.
State& state(Services& services)
{
    if (!services.view())
        services.view() = std::make_shared<State>();
    return *services.view();
}

// Joins what was kept from an earlier frame with the window, context and services of the present
// call. The view state is fetched again through the services, and rooms is dereferenced, so it
// must be set.
Frame Frame::Later::frame(ui::Window& w, RootCx& cx, Services& s) const
{
    return Frame { *rooms, w, cx, t, self, views::state(s), s, link };
}

Handler command(model::Command c, Feedback feedback)
{
    // The closure owns its command and feedback and passes them on without moving them out, so the
    // same handler can run for many presses.
    return [c = std::move(c), feedback = std::move(feedback)](
               Services& s, ui::Window& window, RootCx& cx) { s.dispatch(c, feedback, window, cx); };
}

namespace {

    void run_on(RootLink const& self, Handler const& handler, ui::Window& window, ui::App& app)
    {
        // A released view means the window is closing: the press does nothing.
        (void)self.update(app, [&](Services& s, RootCx& cx) { handler(s, window, cx); });
    }

}

ui::Div::ClickFn on_click(RootLink self, Handler handler)
{
    return [self = std::move(self), handler = std::move(handler)](
               ui::ClickEvent const&, ui::Window& w, ui::App& app) { run_on(self, handler, w, app); };
}

ui::Div::MouseDownFn on_press_down(RootLink self, Handler handler)
{
    return [self = std::move(self), handler = std::move(handler)](
               ui::MouseDownEvent const&, ui::Window& w, ui::App& app) {
        // Stopped before the handler runs, so the same press does not go on to other listeners,
        // whatever the handler does.
        app.stop_propagation();
        run_on(self, handler, w, app);
    };
}

ui::Div::MouseDownFn on_outside(RootLink self, Handler handler)
{
    return [self = std::move(self), handler = std::move(handler)](
               ui::MouseDownEvent const& e, ui::Window& w, ui::App& app) {
        if (e.button == ui::MouseButton::Left)
            run_on(self, handler, w, app);
    };
}

// A press on the opener is left alone. If it closed here first, the opener's own handler could
// find the thing closed and open it again.
ui::Div::MouseDownFn on_outside_of(RootLink self, std::string opener, Handler close)
{
    return [self = std::move(self), opener = std::move(opener), close = std::move(close)](
               ui::MouseDownEvent const& e, ui::Window& w, ui::App& app) {
        if (e.button != ui::MouseButton::Left)
            return;
        (void)self.update(app, [&](Services& s, RootCx& cx) {
            for (auto const& element : s.a11y().published()->copy()) {
                auto [x, y, width, height] = element.bounds;
                ui::Bounds box { { x, y }, { width, height } };
                // The id and the position must both match: a press elsewhere still closes, even
                // while the opener is on screen.
                if (element.id == opener && box.contains(e.position))
                    return;
            }
            // An opener that is no labelled control is found among the frame's elements by its id.
            for (auto const& element : w.elements())
                if ((element.id == opener || element.id.ends_with("/" + opener))
                    && element.bounds.contains(e.position))
                    return;
            // Reached only when neither search found the press on the opener.
            close(s, w, cx);
        });
    };
}

ui::Div labelled(ui::Div element, Frame& f, std::string id, std::string role, std::string label,
    std::optional<ui::FocusHandle> focus)
{
    // The probe fills the control: every box is a containing block for its absolute children.
    return std::move(element.child(
        f.services.a11y().probe(std::move(id), role, std::move(label), std::move(focus), f.t.accent)));
}

ui::FocusHandle focus(Frame& f, std::string const& id, std::uint32_t order)
{
    return f.services.a11y().focus(id, order);
}

// For a handle the caller already has, where focus() gets one from the registry for the id.
void adopt(Frame& f, std::string const& id, std::uint32_t order, ui::FocusHandle const& handle)
{
    f.services.a11y().adopt(id, order, handle);
}

ui::Div pressable(ui::Div element, Frame& f, ui::FocusHandle const& handle, Handler handler)
{
    // The click and the action callbacks both need the handler, so they share one copy. The link
    // is copied too, since the callbacks run after this call has returned.
    auto shared = std::make_shared<Handler>(std::move(handler));
    auto self = f.link;
    element.track_focus(handle).key_context("A11yControl");
    element.on_click([self, shared](ui::ClickEvent const&, ui::Window& w, ui::App& app) {
        run_on(self, *shared, w, app);
    });
    // The keyboard's way in: it ends in the same run_on call as a click, so both do the same
    // thing.
    element.on_action<a11y::Activate>([self, shared](a11y::Activate const&, ui::Window& w, ui::App& app) {
        run_on(self, *shared, w, app);
    });
    return element;
}

ui::Div control(ui::Div element, Frame& f, std::string id, std::string role, std::string label,
    std::uint32_t order, Handler handler)
{
    // Taken first, because the next line moves the id away. The label and the press handling must
    // get this same handle, or the focused element and the labelled one would differ.
    auto handle = focus(f, id, order);
    auto d = labelled(std::move(element), f, std::move(id), std::move(role), std::move(label), handle);
    return pressable(std::move(d), f, handle, std::move(handler));
}

namespace {

    // The settings' word for the palette, as the theme takes it.
    theme::Mode theme_mode(settings::ThemeMode mode)
    {
        switch (mode) {
        case settings::ThemeMode::light:
            return theme::Mode::light;
        case settings::ThemeMode::dark:
            return theme::Mode::dark;
        case settings::ThemeMode::system:
            // The system setting leaves the switch and shares the final return, which also covers
            // a value outside the listed ones.
            break;
        }
        return theme::Mode::system;
    }

}

theme::Theme const& frame_theme(Services& services, ui::Window& window, RootCx& cx)
{
    auto const& user = services.choices().settings().user;
    auto wanted = theme::Theme::resolve(theme_mode(user.theme), user.font_size, window.appearance());
    ui::App& app = cx;
    // The presence test must come first, as the first call finds no theme to compare. An equal
    // theme is not set again; a changed setting, font size or window appearance makes it differ
    // and replaces it.
    if (!app.has_global<theme::Theme>() || !(app.global<theme::Theme>() == wanted))
        app.set_global(wanted);
    return app.global<theme::Theme>();
}

}
