// What the default shortcuts do in the window: each action of the root element builds its
// command and runs it as a control's handler does. A handler that does not apply passes the key
// on, so Escape and Enter go down their chains in the order the bindings give.

#include <app/core/actions.hpp>
#include <app/core/cycles.hpp>
#include <app/shell/root.hpp>

#include <ui/window.hpp>

namespace {

using model::Command;

// A toggle of the side pane: `pane`, or none when it is already shown.
Command toggle_pane(Root const& r, std::string_view pane)
{
    return Command::OpenPane { std::string(r.model.panes.right == pane ? "none" : pane) };
}

}

ui::Div Root::key_actions(ui::Div root, RootCx& cx)
{
    auto weak = cx.weak_entity();
    // `fn` returns false when the action does not apply and the key goes on.
    auto on = [&]<typename A>(auto fn) {
        root.on_action<A>([weak, fn](A const&, ui::Window& w, ui::App& app) {
            bool acted = true;
            auto updated = weak.update(app, [&](Root& r, RootCx& rcx) { acted = fn(r, w, rcx); });
            if (!updated || !acted)
                app.propagate();
        });
    };
    auto command = [&]<typename A>(auto build) {
        on.template operator()<A>([build](Root& r, ui::Window& w, RootCx& rcx) {
            r.dispatch(build(r), Feedback::toast(), w, rcx);
            return true;
        });
    };
    using namespace actions;

    command.template operator()<NewSession>([](Root&) { return Command::NewSession { false }; });
    command.template operator()<NewWorktreeSession>([](Root&) { return Command::NewSession { true }; });
    command.template operator()<TogglePalette>([](Root& r) -> Command {
        if (r.model.palette.open)
            return Command::ClosePalette {};
        return Command::OpenPalette {};
    });
    command.template operator()<ShowSettings>([](Root&) { return Command::OpenSettings {}; });
    command.template operator()<ShowShortcuts>([](Root& r) -> Command {
        if (r.shortcuts_open)
            return Command::CloseShortcuts {};
        return Command::OpenShortcuts {};
    });
    command.template operator()<ShowPlugins>([](Root& r) -> Command {
        if (r.model.plugins_dialog.open)
            return Command::ClosePlugins {};
        return Command::OpenPlugins {};
    });
    command.template operator()<ShowMcp>([](Root&) { return Command::OpenMcp {}; });
    command.template operator()<ShowSchedules>([](Root& r) -> Command {
        if (r.model.schedules_dialog.open)
            return Command::CloseSchedules {};
        return Command::OpenSchedules {};
    });
    command.template operator()<ShowRemote>([](Root&) { return Command::OpenRemote {}; });
    command.template operator()<OpenHistory>([](Root&) { return Command::OpenHistory {}; });
    on.template operator()<ToggleChapters>([](Root& r, ui::Window& w, RootCx& rcx) {
        if (r.chapters_open) {
            r.chapters_open = false;
            w.refresh();
            r.publish(w, rcx);
        } else {
            r.dispatch(Command::OpenChapters {}, Feedback::toast(), w, rcx);
        }
        return true;
    });
    command.template operator()<ToggleDiff>([](Root& r) { return toggle_pane(r, "diff"); });
    command.template operator()<ToggleTerminal>([](Root& r) { return toggle_pane(r, "terminal"); });
    command.template operator()<ToggleTasks>([](Root& r) { return toggle_pane(r, "tasks"); });
    command.template operator()<ToggleBrowser>([](Root& r) { return toggle_pane(r, "browser"); });
    command.template operator()<ToggleDictation>([](Root&) { return Command::ToggleDictation {}; });
    on.template operator()<RenameActiveSession>([](Root& r, ui::Window& w, RootCx& rcx) {
        if (r.model.active_session_id)
            r.sidebar.start_rename(r, *r.model.active_session_id, w, rcx);
        return true;
    });
    on.template operator()<DeleteActiveSession>([](Root& r, ui::Window& w, RootCx& rcx) {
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
    on.template operator()<CyclePermissionMode>([](Root& r, ui::Window& w, RootCx& rcx) {
        // The toast names the mode asked for, whatever the answer: a refusal comes later.
        auto step = model::next_permission_mode(r.model.active_mode());
        (void)r.dispatch(Command::SetPermissionMode { step.next }, Feedback::silent(), w, rcx);
        r.show_toast("Permission mode: " + std::string(step.label), w, rcx);
        r.publish(w, rcx);
        return true;
    });
    on.template operator()<CycleTranscriptView>([](Root& r, ui::Window& w, RootCx& rcx) {
        auto next = model::next_transcript_view(r.model.settings.user.transcript_view);
        (void)r.dispatch(Command::SetTranscriptView { next }, Feedback::silent(), w, rcx);
        r.show_toast("Transcript view: " + std::string(settings::spelling(next)), w, rcx);
        r.publish(w, rcx);
        return true;
    });
    command.template operator()<::a11y::FocusNext>([](Root&) { return Command::FocusNext {}; });
    command.template operator()<::a11y::FocusPrev>([](Root&) { return Command::FocusPrev {}; });

    // Escape: dictation, then a link's confirmation and the popovers, then the running turn, then what is
    // left open.
    on.template operator()<StopDictation>([](Root& r, ui::Window& w, RootCx& rcx) {
        if (!r.model.dictation.active)
            return false;
        r.dispatch(Command::StopDictation {}, Feedback::toast(), w, rcx);
        return true;
    });
    on.template operator()<CloseUsage>([](Root& r, ui::Window& w, RootCx& rcx) {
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
    on.template operator()<Stop>([](Root& r, ui::Window& w, RootCx& rcx) {
        if (r.sidebar.delete_pending() || r.sidebar.row_menu() || r.lightbox.is_open()
            || !r.model.stop_target())
            return false;
        r.dispatch(Command::Stop {}, Feedback::toast(), w, rcx);
        return true;
    });
    // The last Escape closes the first thing of the list that is open: the lightbox; a pending
    // delete, a row menu and the mode menu together; the model picker; the agent picker; the pane.
    on.template operator()<CancelDelete>([](Root& r, ui::Window& w, RootCx& rcx) {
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
            r.close_pane(w, rcx);
            return true;
        } else {
            return true;
        }
        w.refresh();
        return true;
    });
    // Enter deletes the session awaiting confirmation, with its worktree; with none it does nothing
    // and goes no further.
    on.template operator()<ConfirmDelete>([](Root& r, ui::Window& w, RootCx& rcx) {
        if (auto id = r.sidebar.take_delete())
            r.dispatch(Command::DeleteSession { std::move(*id), true }, Feedback::silent(), w, rcx);
        return true;
    });

    // The overlays' Escape, wherever their panels are drawn.
    command.template operator()<CloseShortcuts>([](Root&) { return Command::CloseShortcuts {}; });
    command.template operator()<CloseSettings>([](Root&) { return Command::CloseSettings {}; });
    command.template operator()<ClosePlugins>([](Root&) { return Command::ClosePlugins {}; });
    command.template operator()<CloseMcp>([](Root&) { return Command::CloseMcp {}; });
    command.template operator()<CloseMemory>([](Root&) { return Command::CloseMemory {}; });
    command.template operator()<CloseUpdates>([](Root&) { return Command::CloseUpdates {}; });
    command.template operator()<CloseSchedules>([](Root&) { return Command::CloseSchedules {}; });
    command.template operator()<CloseRemote>([](Root&) { return Command::CloseRemote {}; });
    command.template operator()<CloseProviders>([](Root&) { return Command::CloseProviders {}; });
    return root;
}
