/*
 * Converts between text such as "ctrl-shift-p" and a Keystroke. parse takes modifiers off the
 * front one dash at a time, checks that the rest is one character or a known key name, and then
 * works out what text the key would type. to_string writes the modifiers and the key back.
 */
#include <ui/input/keystroke.hpp>

#include <base/text.hpp>

#include <array>
#include <cctype>

namespace ui {

namespace {

    constexpr std::array<std::string_view, 16> named_keys = { "enter", "escape", "backspace", "delete", "tab",
        "space", "up", "down", "left", "right", "home", "end", "pageup", "pagedown", "insert", "menu" };

    bool is_key_name(std::string_view k)
    {
        for (auto n : named_keys)
            if (n == k)
                return true;
        // Function keys f1 to f24: "f12" adds up to 1, then 12, while "f0" and "f25" fail the
        // range. A lone "f" is a character and is accepted before this check.
        if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f') {
            int n = 0;
            for (auto c : k.substr(1)) {
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return false;
                n = n * 10 + (c - '0');
            }
            return n >= 1 && n <= 24;
        }
        return false;
    }

    // One character: a single well-formed UTF-8 scalar.
    bool is_one_character(std::string_view k)
    {
        return !k.empty() && base::text::sequence_at(k, 0) == int(k.size());
    }

} // namespace

std::expected<Keystroke, Error> Keystroke::parse(std::string_view text)
{
    if (text.empty())
        return std::unexpected(Error(base::ErrorKind::other, {}, "empty keystroke"));
    Keystroke ks;
    std::string_view rest = text;
    for (;;) {
        // For "ctrl--" the first dash is at 4, which leaves "-"; there the dash is at 0, so the
        // loop ends with "-" as the key.
        auto dash = rest.find('-');
        // A trailing "-" is the minus key itself ("ctrl--").
        if (dash == std::string_view::npos || dash == 0 || rest.size() == 1)
            break;
        auto mod = rest.substr(0, dash);
        if (mod == "ctrl")
            ks.modifiers.control = true;
        else if (mod == "alt")
            ks.modifiers.alt = true;
        else if (mod == "shift")
            ks.modifiers.shift = true;
        else if (mod == "cmd" || mod == "super")
            ks.modifiers.platform = true;
        else if (mod == "fn")
            ks.modifiers.function = true;
        else
            return std::unexpected(Error(base::ErrorKind::other, {},
                "unknown modifier \"" + std::string(mod) + "\" in \"" + std::string(text) + "\""));
        rest = rest.substr(dash + 1);
    }
    std::string key(rest);
    if (is_one_character(key)) {
        // "ctrl-P" therefore equals "ctrl-p" and does not imply shift. Characters of several bytes
        // keep their case.
        if (key.size() == 1)
            key[0] = char(std::tolower(static_cast<unsigned char>(key[0])));
    } else if (!is_key_name(key))
        return std::unexpected(Error(
            base::ErrorKind::other, {}, "unknown key \"" + key + "\" in \"" + std::string(text) + "\""));
    // "shift-a" gives key "a" and key_char "A"; "alt-a" still types "a"; "ctrl-a" has no key_char.
    ks.key = key;
    // Dispatched as if typed: a plain character key types itself.
    if (!ks.modifiers.control && !ks.modifiers.platform && !ks.modifiers.function && is_one_character(ks.key))
        ks.key_char = ks.modifiers.shift && ks.key.size() == 1
            ? std::string(1, char(std::toupper(static_cast<unsigned char>(ks.key[0]))))
            : ks.key;
    // The name has five letters, so the one-character rule above misses it.
    if (ks.key == "space" && !ks.modifiers.control && !ks.modifiers.platform && !ks.modifiers.function)
        ks.key_char = " ";
    return ks;
}

// The order is fixed and the platform modifier is written as cmd, so "super-ctrl-a" comes back as
// "ctrl-cmd-a". key_char is left out.
std::string Keystroke::to_string() const
{
    std::string out;
    if (modifiers.control)
        out += "ctrl-";
    if (modifiers.alt)
        out += "alt-";
    if (modifiers.shift)
        out += "shift-";
    if (modifiers.platform)
        out += "cmd-";
    if (modifiers.function)
        out += "fn-";
    return out + key;
}

} // namespace ui
