// What the default shortcuts do in the window: each action of the root element builds its
// command and runs it as a control's handler does. A handler that does not apply passes the key
// on, so Escape and Enter go down their chains in the order the bindings give.

#include <app/core/actions.hpp>
#include <app/core/cycles.hpp>
#include <app/frame/pane.hpp>
#include <app/shell/root.hpp>

#include <ui/window.hpp>

namespace {

using model::Command;

// A toggle of the side pane: `pane`, or none when it is already shown.
Command toggle_pane(Root const& r, std::string_view pane)
{
    return Command::OpenPane { std::string(r.model.panes.right == pane ? "none" : pane) };
}

// Binds actions on the root element: `on` runs a handler that returns false when the action does
// not apply, so the key goes on; `command` runs the command it builds with a toast for feedback.
struct Binder {
    ui::Div& root;
    ui::WeakEntity<Root> weak;

    template<typename A, typename Fn> void on(Fn fn)
    {
        root.on_action<A>([weak = weak, fn](A const&, ui::Window& w, ui::App& app) {
            bool acted = true;
            auto updated = weak.update(app, [&](Root& r, RootCx& rcx) { acted = fn(r, w, rcx); });
            if (!updated || !acted)
                app.propagate();
        });
    }

    template<typename A, typename Build> void command(Build build)
    {
        on<A>([build](Root& r, ui::Window& w, RootCx& rcx) {
            r.dispatch(build(r), Feedback::toast(), w, rcx);
            return true;
        });
    }
};

using namespace actions;

// The dialogs, panes and popups a shortcut opens or toggles.
void opening(Binder& a)
{
    a.command<NewSession>([](Root&) { return Command::NewSession { false }; });
    a.command<NewWorktreeSession>([](Root&) { return Command::NewSession { true }; });
    a.command<TogglePalette>([](Root& r) -> Command {
        if (r.model.palette.open)
            return Command::ClosePalette {};
        return Command::OpenPalette {};
    });
    a.command<ShowSettings>([](Root&) { return Command::OpenSettings {}; });
    a.command<ShowShortcuts>([](Root& r) -> Command {
        if (r.shortcuts_open)
            return Command::CloseShortcuts {};
        return Command::OpenShortcuts {};
    });
    a.command<ShowPlugins>([](Root& r) -> Command {
        if (r.model.plugins_dialog.open)
            return Command::ClosePlugins {};
        return Command::OpenPlugins {};
    });
    a.command<ShowMcp>([](Root&) { return Command::OpenMcp {}; });
    a.command<ShowSchedules>([](Root& r) -> Command {
        if (r.model.schedules_dialog.open)
            return Command::CloseSchedules {};
        return Command::OpenSchedules {};
    });
    a.command<ShowRemote>([](Root&) { return Command::OpenRemote {}; });
    a.command<OpenHistory>([](Root&) { return Command::OpenHistory {}; });
    a.on<ToggleChapters>([](Root& r, ui::Window& w, RootCx& rcx) {
        if (r.chapters_open) {
            r.chapters_open = false;
            w.refresh();
            r.publish(w, rcx);
        } else {
            r.dispatch(Command::OpenChapters {}, Feedback::toast(), w, rcx);
        }
        return true;
    });
    a.command<ToggleDiff>([](Root& r) { return toggle_pane(r, "diff"); });
    a.command<ToggleTerminal>([](Root& r) { return toggle_pane(r, "terminal"); });
    a.command<ToggleTasks>([](Root& r) { return toggle_pane(r, "tasks"); });
    a.command<ToggleBrowser>([](Root& r) { return toggle_pane(r, "browser"); });
    a.command<ToggleDictation>([](Root&) { return Command::ToggleDictation {}; });
}

// What a shortcut does to the active session and the window's modes.
void session_keys(Binder& a)
{
    a.on<RenameActiveSession>([](Root& r, ui::Window& w, RootCx& rcx) {
        if (r.model.active_session_id)
            r.sidebar.start_rename(r, *r.model.active_session_id, w, rcx);
        return true;
    });
    a.on<DeleteActiveSession>([](Root& r, ui::Window& w, RootCx& rcx) {
        if (r.sidebar.rename_field())
            return true;
        // With no session to ask about, an earlier confirmation is dropped all the same.
        (void)r.sidebar.take_delete();
        if (r.model.active_session_id && r.model.row(*r.model.active_session_id))
            r.sidebar.ask_delete(*r.model.active_session_id);
        // The confirmation takes the keyboard: Enter confirms at the root even when a control had
        // focus, which would otherwise take Enter as its own press.
        w.focus(r.focus_handle);
        w.refresh();
        r.publish(w, rcx);
        return true;
    });
    a.on<CyclePermissionMode>([](Root& r, ui::Window& w, RootCx& rcx) {
        // The toast names the mode asked for, whatever the answer: a refusal comes later.
        auto step = model::next_permission_mode(r.model.active_mode());
        (void)r.dispatch(Command::SetPermissionMode { step.next }, Feedback::silent(), w, rcx);
        r.show_toast("Permission mode: " + std::string(step.label), w, rcx);
        r.publish(w, rcx);
        return true;
    });
    a.on<CycleTranscriptView>([](Root& r, ui::Window& w, RootCx& rcx) {
        auto next = model::next_transcript_view(r.model.settings.user.transcript_view);
        (void)r.dispatch(Command::SetTranscriptView { next }, Feedback::silent(), w, rcx);
        r.show_toast("Transcript view: " + std::string(settings::spelling(next)), w, rcx);
        r.publish(w, rcx);
        return true;
    });
    a.command<::a11y::FocusNext>([](Root&) { return Command::FocusNext {}; });
    a.command<::a11y::FocusPrev>([](Root&) { return Command::FocusPrev {}; });
}

// Escape: dictation, then a link's confirmation and the popovers, then the running turn, then what is
// left open; Enter confirms a pending delete.
void escape_chain(Binder& a)
{
    a.on<StopDictation>([](Root& r, ui::Window& w, RootCx& rcx) {
        if (!r.model.dictation.active)
            return false;
        r.dispatch(Command::StopDictation {}, Feedback::toast(), w, rcx);
        return true;
    });
    a.on<CloseUsage>([](Root& r, ui::Window& w, RootCx& rcx) {
        // A link waiting for its confirmation is cancelled, as its Cancel does.
        if (r.link_to_confirm) {
            r.finish_link_confirm(false, w, rcx);
            return true;
        }
        if (!r.usage_open && !r.chapters_open && !r.mode_menu_open)
            return false;
        r.usage_open = r.chapters_open = r.mode_menu_open = false;
        w.refresh();
        return true;
    });
    a.on<Stop>([](Root& r, ui::Window& w, RootCx& rcx) {
        if (r.sidebar.delete_pending() || r.sidebar.row_menu() || r.lightbox.is_open()
            || !r.model.stop_target())
            return false;
        r.dispatch(Command::Stop {}, Feedback::toast(), w, rcx);
        return true;
    });
    // The last Escape closes the first thing of the list that is open: the lightbox; a pending
    // delete, a row menu and the mode menu together; the model picker; the agent picker; the pane.
    a.on<CancelDelete>([](Root& r, ui::Window& w, RootCx& rcx) {
        if (r.lightbox.is_open()) {
            r.lightbox.close();
        } else if (r.sidebar.delete_pending() || r.sidebar.row_menu() || r.mode_menu_open) {
            (void)r.sidebar.take_delete();
            r.sidebar.close_row_menu();
            r.mode_menu_open = false;
        } else if (r.picker_search) {
            r.picker_search.reset();
            r.focus_requests[static_cast<std::size_t>(Overlay::model_picker)] = FocusRequest::close;
        } else if (r.agent_highlight) {
            r.agent_highlight.reset();
            r.focus_requests[static_cast<std::size_t>(Overlay::agent_picker)] = FocusRequest::close;
        } else if (r.model.panes.right != "none") {
            views::close_pane(r, w, rcx);
            return true;
        } else {
            return true;
        }
        w.refresh();
        return true;
    });
    // Enter deletes the session awaiting confirmation, with its worktree; with none it does nothing
    // and goes no further.
    a.on<ConfirmDelete>([](Root& r, ui::Window& w, RootCx& rcx) {
        if (auto id = r.sidebar.take_delete())
            r.dispatch(Command::DeleteSession { std::move(*id), true }, Feedback::silent(), w, rcx);
        return true;
    });
}

// The overlays' Escape, wherever their panels are drawn.
void overlay_closes(Binder& a)
{
    a.command<CloseShortcuts>([](Root&) { return Command::CloseShortcuts {}; });
    a.command<CloseSettings>([](Root&) { return Command::CloseSettings {}; });
    a.command<ClosePlugins>([](Root&) { return Command::ClosePlugins {}; });
    a.command<CloseMcp>([](Root&) { return Command::CloseMcp {}; });
    a.command<CloseMemory>([](Root&) { return Command::CloseMemory {}; });
    a.command<CloseUpdates>([](Root&) { return Command::CloseUpdates {}; });
    a.command<CloseSchedules>([](Root&) { return Command::CloseSchedules {}; });
    a.command<CloseRemote>([](Root&) { return Command::CloseRemote {}; });
    a.command<CloseProviders>([](Root&) { return Command::CloseProviders {}; });
}

}

ui::Div Root::key_actions(ui::Div root, RootCx& cx)
{
    Binder a { root, cx.weak_entity() };
    opening(a);
    session_keys(a);
    escape_chain(a);
    overlay_closes(a);
    return root;
}
