#pragma once

// What the default shortcuts do in the window: each action of the root element builds its command
// and runs it as a control's handler does. A handler that does not apply passes the key on, so
// Escape and Enter go down their chains in the order the bindings give.

#include <app/core/command.hpp>
#include <app/core/feedback.hpp>
#include <app/core/services.hpp>

#include <ui/app.hpp>
#include <ui/div.hpp>

#include <utility>

namespace keys {

// Binds actions on the root element: `on` runs a handler that returns false when the action does
// not apply, so the key goes on; `command` runs the command it builds with a toast for feedback.
struct Binder {
    ui::Div& root;
    RootLink link;

    template<typename A, typename Fn> void on(Fn fn)
    {
        root.on_action<A>([link = link, fn](A const&, ui::Window& w, ui::App& app) {
            bool acted = true;
            bool updated = link.update(app, [&](Services& s, RootCx& cx) { acted = fn(s, w, cx); });
            if (!updated || !acted)
                app.propagate();
        });
    }

    template<typename A, typename Build> void command(Build build)
    {
        on<A>([build](Services& s, ui::Window& w, RootCx& cx) {
            s.dispatch(build(s), Feedback::toast(), w, cx);
            return true;
        });
    }
};

// The shortcuts whose work is a command or the view model's: the dialogs, panes and popups they
// open or toggle, the window's modes, focus navigation, dictation's Escape and the overlays' Escape
// from the overlay table. The rest of the chains, which reach the shell's own state, the shell binds.
void window_actions(Binder&);

}
