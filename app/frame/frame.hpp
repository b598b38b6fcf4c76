#pragma once

// What every builder of the root view's frame shares: the frame (root, window, context, the
// theme copied once), the handler sequence of controls that run a command, and the labelling of
// controls for keyboard navigation and the element list.

#include <app/core/command.hpp>
#include <app/shell/root.hpp>
#include <app/widgets/controls.hpp>
#include <app/widgets/icons.hpp>
#include <app/widgets/theme.hpp>

#include <ui/div.hpp>
#include <ui/window.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace views {

struct State;

// One frame of the root view, handed to every region and row builder.
struct Frame {
    Root& root;
    ui::Window& window;
    RootCx& cx;
    theme::Theme t;
    RootRef self;
    State& state;

    // N pixels at the base font size 15, scaled to the user's size.
    float scaled(float n) const { return t.scaled(n); }
    ui::Length sz(float n) const { return ui::px(t.scaled(n)); }
};

// What a control does when pressed, run inside an update of the root view.
using Handler = std::function<void(Root&, ui::Window&, RootCx&)>;

// A press that runs the command through `Root::dispatch`, its refusal told as `feedback` says.
Handler command(model::Command, Feedback = Feedback::silent());
// A click listener that runs the handler on the root view; nothing once the view is gone.
ui::Div::ClickFn on_click(RootRef self, Handler);
// A mouse-down listener (suggestion rows act on the press, not the click); stops the event.
ui::Div::MouseDownFn on_press_down(RootRef self, Handler);
// A press outside a popover: closes it, without a command.
ui::Div::MouseDownFn on_outside(RootRef self, Handler);

// Labels a control in the window's registry (app/keys/a11y.hpp): listed in the element list while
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
theme::Theme const& frame_theme(Root&, ui::Window&, RootCx&);

}
