// The window's key actions on the root element: the keyboard's own (app/keys/window_actions.cpp),
// then what reaches the shell's state: the session list's rename and delete, the chapter list, a
// link's confirmation, the popovers, the lightbox and the pane in the Escape and Enter chains.

#include <app/keys/window_actions.hpp>
#include <app/model/active_session.hpp>
#include <app/model/session_list.hpp>
#include <app/model/viewmodel.hpp>
#include <app/model/window_state.hpp>
#include <app/shell/root.hpp>

#include <app/core/actions.hpp>
#include <app/frame/pane.hpp>
#include <app/widgets/text_field_keys.hpp>

#include <ui/window.hpp>

namespace {

using model::Command;
using namespace actions;

// A handler of the shell's state, on the root it is handed.
template<typename Fn> auto on_root(Fn fn)
{
    return [fn](Services& s, ui::Window& w, RootCx& cx) { return fn(static_cast<Root&>(s), w, cx); };
}

void session_keys(keys::Binder& a)
{
    a.on<ToggleChapters>(on_root([](Root& r, ui::Window& w, RootCx& rcx) {
        if (r.overlays().close_popover(Popover::chapters)) {
            w.refresh();
            r.publish(w, rcx);
        } else {
            r.dispatch(Command::OpenChapters {}, Feedback::toast(), w, rcx);
        }
        return true;
    }));
    a.on<RenameActiveSession>(on_root([](Root& r, ui::Window& w, RootCx& rcx) {
        if (r.active_session().active_session_id())
            r.sidebar.start_rename(r, *r.active_session().active_session_id(), w, rcx);
        return true;
    }));
    a.on<DeleteActiveSession>(on_root([](Root& r, ui::Window& w, RootCx& rcx) {
        if (r.sidebar.rename_field())
            return true;
        // With no session to ask about, an earlier confirmation is dropped all the same.
        (void)r.sidebar.take_delete();
        if (r.active_session().active_session_id()
            && r.session_list().row(*r.active_session().active_session_id()))
            r.sidebar.ask_delete(*r.active_session().active_session_id());
        // The confirmation takes the keyboard: Enter confirms at the root even when a control had
        // focus, which would otherwise take Enter as its own press.
        w.focus(r.focus_handle());
        w.refresh();
        r.publish(w, rcx);
        return true;
    }));
}

// The sidebar's More menu or its account menu, which Escape closes before anything behind them.
bool sidebar_menu_open(Root const& r)
{
    return r.sidebar.more_menu_open() || r.sidebar.user_menu_open();
}

// Escape: after dictation, a link's confirmation and the popovers, then the running turn, then what
// is left open; Enter confirms a pending delete.
void escape_chain(keys::Binder& a)
{
    a.on<CloseUsage>(on_root([](Root& r, ui::Window& w, RootCx& rcx) {
        // A link waiting for its confirmation is cancelled, as its Cancel does.
        if (r.link_to_confirm) {
            views::finish_link_confirm(r, false, w, rcx);
            return true;
        }
        if (!r.overlays().close_popover())
            return false;
        w.refresh();
        return true;
    }));
    a.on<Stop>(on_root([](Root& r, ui::Window& w, RootCx& rcx) {
        if (r.sidebar.delete_pending() || r.sidebar.row_menu() || r.lightbox.is_open() || sidebar_menu_open(r)
            || !r.model().stop_target())
            return false;
        r.dispatch(Command::Stop {}, Feedback::toast(), w, rcx);
        return true;
    }));
    // The last Escape closes the first thing of the list that is open: the lightbox; a pending
    // delete, a row menu and the mode menu together; the sidebar's More and account menus; the
    // model picker; the agent picker; the pane.
    a.on<CancelDelete>(on_root([](Root& r, ui::Window& w, RootCx& rcx) {
        if (r.lightbox.is_open()) {
            r.lightbox.close();
        } else if (sidebar_menu_open(r)) {
            r.sidebar.close_more_menu();
            r.sidebar.close_user_menu();
        } else if (r.sidebar.delete_pending() || r.sidebar.row_menu()
            || r.overlays().popover_is(Popover::mode_menu)) {
            (void)r.sidebar.take_delete();
            r.sidebar.close_row_menu();
            r.overlays().close_popover(Popover::mode_menu);
        } else if (r.composer.close_model_picker(r) || r.composer.close_agent_picker(r)) {
            w.refresh();
            return true;
        } else if (r.window_state().panes().right == model::Pane::browser
            && r.tabs.dismiss_dialog(rcx.app())) {
            // A page's dialog in the pane is answered before the pane closes.
            r.publish(w, rcx);
            return true;
        } else if (r.window_state().panes().right != model::Pane::none) {
            views::close_pane(r, w, rcx);
            return true;
        } else {
            return true;
        }
        w.refresh();
        return true;
    }));
    // Enter deletes the session awaiting confirmation, with its worktree; with none it does nothing
    // and goes no further.
    a.on<ConfirmDelete>(on_root([](Root& r, ui::Window& w, RootCx& rcx) {
        if (auto id = r.sidebar.take_delete())
            r.dispatch(Command::DeleteSession { std::move(*id), true }, Feedback::silent(), w, rcx);
        return true;
    }));
}

// A paste the composer field passed on (the clipboard holds no text): a picture on the clipboard is
// attached; anything else goes on.
void paste_keys(keys::Binder& a)
{
    a.on<text_field::Paste>(
        on_root([](Root& r, ui::Window& w, RootCx& rcx) { return r.paste_picture(w, rcx); }));
}

}

ui::Div Root::key_actions(ui::Div root, RootCx& cx)
{
    keys::Binder a { root, cx.weak_entity() };
    keys::window_actions(a);
    session_keys(a);
    escape_chain(a);
    paste_keys(a);
    return root;
}
