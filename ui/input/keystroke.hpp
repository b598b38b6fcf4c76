#pragma once

#include <ui/error.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

struct Modifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool platform = false; // the Super key
    bool function = false;
    friend bool operator==(Modifiers, Modifiers) = default;
    bool any() const { return control || alt || shift || platform || function; }
};

// A key-down: the key's unshifted name, the modifiers, and the text it types, if any.
struct Keystroke {
    Modifiers modifiers;
    std::string key;
    std::optional<std::string> key_char;

    // "ctrl-shift-p": modifiers ctrl, alt, shift, cmd (or super), fn in any order, then the key.
    static std::expected<Keystroke, Error> parse(std::string_view text);
    std::string to_string() const;
    // Matching ignores key_char.
    bool matches(Keystroke const& other) const { return key == other.key && modifiers == other.modifiers; }
};

} // namespace ui
