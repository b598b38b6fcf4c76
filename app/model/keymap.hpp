#pragma once

// The default key-binding table: one row per window-level shortcut. Installing the
// bindings belongs to the keyboard feature; the view model lists the rows.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace keymap {

enum class KeyGroup : std::uint8_t { window, composer, focused_control };

struct KeyRow {
    std::string_view action;
    std::string_view label;
    std::span<std::string_view const> linux_keys; // never empty
    std::span<std::string_view const> mac_keys;
    KeyGroup group;
};

extern std::array<KeyRow, 26> const DEFAULT_KEYS;

}
