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

extern std::array<KeyRow, 26> const DEFAULT_KEYS;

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
