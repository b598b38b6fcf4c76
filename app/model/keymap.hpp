#pragma once

// The default key-binding table: one row per window-level shortcut, the single source of the
// bindings, the shortcuts overlay, the settings view's list and the palette's hints; and the
// key caps and hints that show a keystroke to the user.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keymap {

// Every window-level shortcut, once, in the order the shortcuts overlay shows them:
// X(action, label, Linux keys, macOS keys, group, bound action). The key lists are keymap.cpp's; the
// bound action is the UI action type the bindings give its Linux keys (app/core/actions.hpp),
// void for the composer's rows, which the composer's field handles itself.
#define QVX_DEFAULT_KEYS(X)                                                                                  \
    X("new_session", "New session", new_session_linux, new_session_mac, window, ::actions::NewSession)       \
    X("new_worktree_session", "New session in a git worktree", worktree_linux, worktree_mac, window,         \
        ::actions::NewWorktreeSession)                                                                       \
    X("open_palette", "Command palette", palette_linux, palette_mac, window, ::actions::TogglePalette)       \
    X("open_settings", "Open settings", settings_linux, settings_mac, window, ::actions::ShowSettings)       \
    X("show_shortcuts", "Keyboard shortcuts", shortcuts_linux, shortcuts_mac, window,                        \
        ::actions::ShowShortcuts)                                                                            \
    X("open_plugins", "Plugins and skills", plugins_linux, plugins_mac, window, ::actions::ShowPlugins)      \
    X("open_mcp", "MCP servers", mcp_linux, mcp_mac, window, ::actions::ShowMcp)                             \
    X("open_schedules", "Scheduled tasks", schedules_linux, schedules_mac, window, ::actions::ShowSchedules) \
    X("open_remote", "Remote control", remote_linux, remote_mac, window, ::actions::ShowRemote)              \
    X("open_history", "Search history", history_linux, history_mac, window, ::actions::OpenHistory)          \
    X("toggle_chapters", "Jump to chapter", chapters_linux, chapters_mac, window, ::actions::ToggleChapters) \
    X("toggle_diff", "Show or hide changes", diff_linux, diff_mac, window, ::actions::ToggleDiff)            \
    X("toggle_terminal", "Show or hide terminal", terminal_keys, terminal_keys, window,                      \
        ::actions::ToggleTerminal)                                                                           \
    X("toggle_dictation", "Start or stop dictation", dictation_linux, dictation_mac, window,                 \
        ::actions::ToggleDictation)                                                                          \
    X("toggle_tasks", "Show or hide tasks", tasks_linux, tasks_mac, window, ::actions::ToggleTasks)          \
    X("toggle_browser", "Show or hide browser", browser_linux, browser_mac, window,                          \
        ::actions::ToggleBrowser)                                                                            \
    X("rename_session", "Rename session", rename_keys, rename_keys, window, ::actions::RenameActiveSession)  \
    X("delete_session", "Delete session", delete_linux, delete_mac, window, ::actions::DeleteActiveSession)  \
    X("cycle_permission_mode", "Cycle permission mode", shift_tab, shift_tab, window,                        \
        ::actions::CyclePermissionMode)                                                                      \
    X("cycle_transcript_view", "Cycle transcript view", view_linux, view_mac, window,                        \
        ::actions::CycleTranscriptView)                                                                      \
    X("stop", "Stop the running turn", escape, escape, window, ::actions::Stop)                              \
    X("focus_next", "Next control", tab, tab, window, ::a11y::FocusNext)                                     \
    X("send", "Send message", enter, enter, composer, void)                                                  \
    X("newline", "New line", shift_enter, shift_enter, composer, void)                                       \
    X("focus_prev", "Previous control", shift_tab, shift_tab, focused_control, ::a11y::FocusPrev)            \
    X("activate", "Press the focused control", activate_keys, activate_keys, focused_control,                \
        ::a11y::Activate)

// In the order the shortcuts overlay shows them.
enum class KeyGroup : std::uint8_t { window, composer, focused_control };
inline constexpr std::array<KeyGroup, 3> groups { KeyGroup::window, KeyGroup::composer,
    KeyGroup::focused_control };
// "Anywhere", "In the composer", "On a focused control".
std::string_view heading(KeyGroup);

struct KeyRow {
    std::string_view action;
    std::string_view label;
    std::span<std::string_view const> linux_keys; // never empty; the only column bound and shown
    std::span<std::string_view const> mac_keys;
    KeyGroup group;
};

#define QVX_KEY_ROW_COUNT(action, label, linux_keys, mac_keys, group, bound) +1
inline constexpr std::size_t key_row_count = 0 QVX_DEFAULT_KEYS(QVX_KEY_ROW_COUNT);
#undef QVX_KEY_ROW_COUNT
extern std::array<KeyRow, key_row_count> const DEFAULT_KEYS;

// The row of an action name, or none.
KeyRow const* row(std::string_view action);

enum class CapForm : std::uint8_t { words, symbols };
// The key cap of one keystroke token: "ctrl" is "Ctrl" (or "⌃"), "escape" "Esc", "f2" "F2".
std::string cap(std::string_view token, CapForm form = CapForm::words);
// The caps of a keystroke text in order, word form: "ctrl-shift-h" gives Ctrl, Shift, H.
std::vector<std::string> caps(std::string_view keystroke);
// The hint of a table row's action: the caps of its first Linux keystroke joined with "+".
std::optional<std::string> label_for(std::string_view action);

}
