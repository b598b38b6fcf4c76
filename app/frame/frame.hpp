#pragma once

// What every builder of the root view's frame shares: the frame (the services, window, context,
// the theme copied once), the handler sequence of controls that run a command, and the labelling
// of controls for keyboard navigation and the element list.

#include <app/core/command.hpp>
#include <app/core/services.hpp>
#include <app/widgets/controls.hpp>
#include <app/widgets/icons.hpp>
#include <app/widgets/theme.hpp>

#include <ui/div.hpp>
#include <ui/window.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace views {

struct State;
struct Rooms;

// One frame of the root view, handed to every region and row builder. `rooms` are the root view's
// (app/views/rooms.hpp), for the views that place them; a feature reaches the rest of the window
// through `services` alone.
struct Frame {
    Rooms& rooms;
    ui::Window& window;
    RootCx& cx;
    theme::Theme t;
    RootRef self;
    State& state;
    Services& services;
    RootLink link;

    // What a list keeps to draw its rows later, each inside an update of the root in a frame
    // of its own, with the list's theme.
    struct Later {
        Rooms* rooms;
        theme::Theme t;
        RootRef self;
        RootLink link;
        Frame frame(ui::Window&, RootCx&, Services&) const;
    };
    Later later() const { return { &rooms, t, self, link }; }

    // N pixels at the base font size 15, scaled to the user's size.
    float scaled(float n) const { return t.scaled(n); }
    ui::Length sz(float n) const { return ui::px(t.scaled(n)); }
};

// What a control does when pressed, run inside an update of the root view. A handler is written
// on the services; the root view's own on its rooms, and the shell's on the root, where the
// root's type is known.
class Handler {
public:
    using Fn = std::function<void(Services&, ui::Window&, RootCx&)>;

    Handler() = default;
    template<class F>
    requires std::invocable<F&, Services&, ui::Window&, RootCx&> Handler(
        F fn) // NOLINT: any callable of the right shape is a handler
        : m_fn(std::move(fn))
    {
    }
    template<class F>
    requires(!std::invocable<F&, Services&, ui::Window&,
                 RootCx&> && std::invocable<F&, Rooms&, ui::Window&, RootCx&>) Handler(F fn) // NOLINT
        : m_fn([fn = std::move(fn)](
                   Services& s, ui::Window& w, RootCx& cx) mutable { fn(down<F, Rooms>(s), w, cx); })
    {
    }
    template<class F>
    requires(
        !std::invocable<F&, Services&, ui::Window&,
            RootCx&> && !std::invocable<F&, Rooms&, ui::Window&, RootCx&> && std::invocable<F&, Root&, ui::Window&, RootCx&>)
        Handler(F fn) // NOLINT
        : m_fn([fn = std::move(fn)](
                   Services& s, ui::Window& w, RootCx& cx) mutable { fn(down<F, Root>(s), w, cx); })
    {
    }

    void operator()(Services& s, ui::Window& w, RootCx& cx) const { m_fn(s, w, cx); }
    explicit operator bool() const { return static_cast<bool>(m_fn); }

private:
    // The rooms or the root the services belong to: every services object is the root, which is
    // rooms. Checked where the handler is made, where that type is known.
    template<class, class R> static R& down(Services& s) { return static_cast<R&>(s); }

    Fn m_fn;
};

// A press that runs the command through `Root::dispatch`, its refusal told as `feedback` says.
Handler command(model::Command, Feedback = Feedback::silent());
// A click listener that runs the handler on the root view; nothing once the view is gone.
ui::Div::ClickFn on_click(RootLink, Handler);
// A mouse-down listener (suggestion rows act on the press, not the click); stops the event.
ui::Div::MouseDownFn on_press_down(RootLink, Handler);
// A press outside a popover: closes it, without a command.
ui::Div::MouseDownFn on_outside(RootLink, Handler);
// A left press outside a popover closes it, unless it lands on the control `opener` that opened
// it: that control's own press closes it, where closing here first would have it open again.
ui::Div::MouseDownFn on_outside_of(RootLink, std::string opener, Handler close);

// Labels a control in the window's registry (app/core/a11y.hpp): listed in the element list while
// it is on screen, and outlined by the focus ring while it holds keyboard focus.
ui::Div labelled(ui::Div, Frame&, std::string id, std::string role, std::string label,
    std::optional<ui::FocusHandle> focus = std::nullopt);
// The control's persistent focus handle, placed in this frame's tab order under `order`.
ui::FocusHandle focus(Frame&, std::string const& id, std::uint32_t order);
// Places a handle the control owns itself (a text field) in the tab order.
void adopt(Frame&, std::string const& id, std::uint32_t order, ui::FocusHandle const&);
// Runs the handler on a click and on the keyboard's activation while the handle has focus.
ui::Div pressable(ui::Div, Frame&, ui::FocusHandle const&, Handler);
// The four steps at once: focus, labelled, pressable.
ui::Div control(
    ui::Div, Frame&, std::string id, std::string role, std::string label, std::uint32_t order, Handler);

// The theme the frame draws with: the installed one, installed from the settings first when it
// is missing or stale.
theme::Theme const& frame_theme(Services&, ui::Window&, RootCx&);

}
