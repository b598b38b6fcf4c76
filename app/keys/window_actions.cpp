/*
 * Binds the window's keyboard actions to commands on the root element. Most bindings are small
 * lambdas that read the current state from Services when the key is pressed and return a command,
 * which Binder dispatches with toast feedback. Nothing is remembered here: a toggle chooses
 * between open and close from what is shown at that moment. Handlers that do more than send one
 * command, or that may decline the key, use `on` and return whether they acted. The overlays'
 * close bindings are generated from the QVX_OVERLAYS table.
 */
#include <app/keys/window_actions.hpp>

#include <app/core/actions.hpp>
#include <app/core/cycles.hpp>
#include <app/core/overlays.hpp>
#include <app/model/choices.hpp>
#include <app/model/viewmodel.hpp>
#include <app/model/window_state.hpp>

#include <ui/window.hpp>

#include <string>
#include <string_view>

namespace keys {

namespace {

    using model::Command;
    using namespace actions;

    // A toggle of the side pane: `pane`, or none when it is already shown.
    Command toggle_pane(Services const& s, model::Pane pane)
    {
        // The panes share the right side, so opening one replaces another: with the terminal
        // shown, ToggleDiff asks for diff, and pressed again it asks for none.
        return Command::OpenPane { s.window_state().panes().right == pane ? model::Pane::none : pane };
    }

    // The dialogs, panes and popups a shortcut opens or toggles.
    void opening(Binder& a)
    {
        a.command<NewSession>([](Services&) { return Command::NewSession { false }; });
        a.command<NewWorktreeSession>([](Services&) { return Command::NewSession { true }; });
        // The two branches return different command types, so the lambda has to name Command as
        // its return type; the toggles below do the same.
        a.command<TogglePalette>([](Services& s) -> Command {
            if (s.overlay_shown(Overlay::palette))
                return Command::ClosePalette {};
            return Command::OpenPalette {};
        });
        // Not a toggle: a second press sends the open command again.
        a.command<ShowSettings>([](Services&) { return Command::OpenSettings {}; });
        a.command<ShowShortcuts>([](Services& s) -> Command {
            if (s.overlays().is_open(Overlay::shortcuts))
                return Command::CloseShortcuts {};
            return Command::OpenShortcuts {};
        });
        a.command<ShowPlugins>([](Services& s) -> Command {
            if (s.overlays().is_open(Overlay::plugins))
                return Command::ClosePlugins {};
            return Command::OpenPlugins {};
        });
        a.command<ShowMcp>([](Services& s) -> Command {
            if (s.overlays().is_open(Overlay::mcp))
                return Command::CloseMcp {};
            return Command::OpenMcp {};
        });
        a.command<ShowSchedules>([](Services& s) -> Command {
            if (s.overlays().is_open(Overlay::schedules))
                return Command::CloseSchedules {};
            return Command::OpenSchedules {};
        });
        a.command<ShowRemote>([](Services& s) -> Command {
            if (s.overlay_shown(Overlay::remote))
                return Command::CloseRemote {};
            return Command::OpenRemote {};
        });
        a.command<OpenHistory>([](Services&) { return Command::OpenHistory {}; });
        a.command<ToggleDiff>([](Services& s) { return toggle_pane(s, model::Pane::diff); });
        a.command<ToggleTerminal>([](Services& s) { return toggle_pane(s, model::Pane::terminal); });
        a.command<ToggleTasks>([](Services& s) { return toggle_pane(s, model::Pane::tasks); });
        a.command<ToggleBrowser>([](Services& s) { return toggle_pane(s, model::Pane::browser); });
        a.command<ToggleDictation>([](Services&) { return Command::ToggleDictation {}; });
    }

    // What a shortcut does to the window's modes, and focus navigation.
    void modes(Binder& a)
    {
        // Uses `on` because `command` would dispatch with toast feedback, and this handler shows a
        // toast of its own. It returns true even if the dispatch is refused, so the key goes no
        // further.
        a.on<CyclePermissionMode>([](Services& s, ui::Window& w, RootCx& cx) {
            // The toast names the mode asked for, whatever the answer: a refusal comes later.
            auto step = model::next_permission_mode(s.model().active_mode());
            (void)s.dispatch(Command::SetPermissionMode { step.next }, Feedback::silent(), w, cx);
            s.show_toast("Permission mode: " + std::string(step.label), w, cx);
            s.publish(w, cx);
            return true;
        });
        a.on<CycleTranscriptView>([](Services& s, ui::Window& w, RootCx& cx) {
            // Worked out once before the dispatch, so the toast names the same view that was sent,
            // whatever the dispatch does to the settings.
            auto next = model::next_transcript_view(s.choices().settings().user.transcript_view);
            (void)s.dispatch(Command::SetTranscriptView { next }, Feedback::silent(), w, cx);
            s.show_toast("Transcript view: " + std::string(settings::spelling(next)), w, cx);
            s.publish(w, cx);
            return true;
        });
        a.command<::a11y::FocusNext>([](Services&) { return Command::FocusNext {}; });
        a.command<::a11y::FocusPrev>([](Services&) { return Command::FocusPrev {}; });
    }

    // Escape first stops dictation.
    void escape_first(Binder& a)
    {
        a.on<StopDictation>([](Services& s, ui::Window& w, RootCx& cx) {
            // Returning false makes Binder propagate the action, so with no dictation running
            // Escape goes on to the next handler in its chain. Returning true here would swallow
            // it.
            if (!s.dictation_state().active)
                return false;
            s.dispatch(Command::StopDictation {}, Feedback::toast(), w, cx);
            return true;
        });
    }

    // The overlays' Escape, wherever their panels are drawn: the table's close command, for each
    // overlay whose Escape runs it.
    void overlay_closes(Binder& a)
    {
// One name serves as both the action type and the command type, so each overlay that closes on
// Escape needs the two spelled alike: CloseShortcuts binds the action CloseShortcuts to
// Command::CloseShortcuts.
#define QVX_OVERLAY_CLOSE_KEY_true(close) a.command<close>([](Services&) { return Command::close {}; });
#define QVX_OVERLAY_CLOSE_KEY_false(close)
// The escape column is pasted into a macro name, so it must be the bare word true or false in the
// table; an expression or another macro's name would not resolve. Columns after it are ignored.
#define QVX_OVERLAY_CLOSE_KEY(which, name, context, close, escape, ...) QVX_OVERLAY_CLOSE_KEY_##escape(close)
        // No semicolon follows, as each true row's expansion brings its own and a false row
        // expands to nothing.
        QVX_OVERLAYS(QVX_OVERLAY_CLOSE_KEY)
#undef QVX_OVERLAY_CLOSE_KEY
#undef QVX_OVERLAY_CLOSE_KEY_false
#undef QVX_OVERLAY_CLOSE_KEY_true
    }

}

// Handlers copy the Binder's link and keep no reference to the Binder, so it may be a temporary
// that ends after this call. Its root is held by reference and has to be alive while the groups
// bind.
void window_actions(Binder& a)
{
    opening(a);
    modes(a);
    escape_first(a);
    overlay_closes(a);
}

}
