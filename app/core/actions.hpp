#pragma once

// The application's UI action types: data-less, named "namespace::Name", built by
// name and compared by type. Each registers with the UI layer when the program loads;
// the namespace in the name is the key table's, not where the type is declared.

#include <ui/input/action.hpp>

namespace actions {

// The composer.
UI_ACTION(composer, Stop);
UI_ACTION(composer, CloseUsage);
UI_ACTION(composer, StopDictation);
UI_ACTION(composer, ToggleDictation);

// The composer's suggestion popover.
UI_ACTION(composer_suggestions, SuggestUp);
UI_ACTION(composer_suggestions, SuggestDown);
UI_ACTION(composer_suggestions, SuggestAccept);
UI_ACTION(composer_suggestions, SuggestDismiss);

// The command palette.
UI_ACTION(palette, TogglePalette);
UI_ACTION(palette, PaletteUp);
UI_ACTION(palette, PaletteDown);
UI_ACTION(palette, PaletteConfirm);
UI_ACTION(palette, PaletteDismiss);

// The composer's agent picker.
UI_ACTION(agent_picker, AgentUp);
UI_ACTION(agent_picker, AgentDown);
UI_ACTION(agent_picker, AgentConfirm);
UI_ACTION(agent_picker, AgentDismiss);

// Review comments of the changes.
UI_ACTION(diff_review, SendReview);

// The main view's window-wide actions.
UI_ACTION(sidebar, NewSession);
UI_ACTION(sidebar, NewWorktreeSession);
UI_ACTION(sidebar, RenameActiveSession);
UI_ACTION(sidebar, DeleteActiveSession);
UI_ACTION(sidebar, ConfirmDelete);
UI_ACTION(sidebar, CancelDelete);
UI_ACTION(sidebar, CyclePermissionMode);
UI_ACTION(sidebar, CycleTranscriptView);
UI_ACTION(sidebar, ToggleDiff);
UI_ACTION(sidebar, ToggleBrowser);
UI_ACTION(sidebar, ToggleTerminal);
UI_ACTION(sidebar, ToggleTasks);
UI_ACTION(sidebar, ToggleChapters);
UI_ACTION(sidebar, OpenHistory);
UI_ACTION(sidebar, ShowSettings);
UI_ACTION(sidebar, CloseSettings);
UI_ACTION(sidebar, ShowShortcuts);
UI_ACTION(sidebar, CloseShortcuts);
UI_ACTION(sidebar, ShowPlugins);
UI_ACTION(sidebar, ClosePlugins);
UI_ACTION(sidebar, ShowSchedules);
UI_ACTION(sidebar, CloseSchedules);
UI_ACTION(sidebar, ShowMcp);
UI_ACTION(sidebar, CloseMcp);
UI_ACTION(sidebar, ShowRemote);
UI_ACTION(sidebar, CloseRemote);
UI_ACTION(sidebar, CloseMemory);
UI_ACTION(sidebar, CloseProviders);
UI_ACTION(sidebar, CloseUpdates);

}

// The history search overlay.
namespace history {
UI_ACTION(history, HistoryUp);
UI_ACTION(history, HistoryDown);
UI_ACTION(history, HistoryConfirm);
UI_ACTION(history, HistoryDismiss);
}

// Keyboard navigation over the labelled controls.
namespace a11y {
UI_ACTION(a11y, Activate);
UI_ACTION(a11y, FocusNext);
UI_ACTION(a11y, FocusPrev);
}

// The permission and question cards of the conversation.
namespace conversation {
UI_ACTION(permission, AllowOnce);
UI_ACTION(permission, DenyPermission);
UI_ACTION(question, SubmitQuestion);
UI_ACTION(question, DismissQuestion);
UI_ACTION(question, NextOption);
UI_ACTION(question, PreviousOption);
}
