/*
 * Turns the shortcut list of the header into a constant table of rows, and keystroke text into the
 * caps and hints a user reads. The rows only view the key arrays below. A hint starts at
 * label_for, which finds its row and gives the first Linux keystroke to caps; that cuts it into
 * tokens and sends each through cap, which tries the named keys before upper-casing a first
 * character. The table is constant, so a row pointer stays good while the program runs.
 */
#include <app/model/keymap.hpp>

#include <base/text.hpp>

#include <glib.h>

#include <memory>

namespace keymap {

namespace {

    using K = std::string_view const[];

    // The rows hold spans into these arrays, so they need static storage. Order inside a list
    // matters: the first Linux keystroke is the one shown in hints, as "ctrl-k" is for the
    // palette.
    constexpr K new_session_linux { "ctrl-n" }, new_session_mac { "cmd-n" };
    constexpr K worktree_linux { "ctrl-shift-n" }, worktree_mac { "cmd-shift-n" };
    constexpr K palette_linux { "ctrl-k", "ctrl-shift-p" }, palette_mac { "cmd-k", "cmd-shift-p" };
    constexpr K settings_linux { "ctrl-," }, settings_mac { "cmd-," };
    constexpr K shortcuts_linux { "ctrl-/" }, shortcuts_mac { "cmd-/" };
    constexpr K plugins_linux { "ctrl-shift-l" }, plugins_mac { "cmd-shift-l" };
    constexpr K mcp_linux { "ctrl-shift-m" }, mcp_mac { "cmd-shift-m" };
    constexpr K schedules_linux { "ctrl-shift-s" }, schedules_mac { "cmd-shift-s" };
    constexpr K remote_linux { "ctrl-shift-r" }, remote_mac { "cmd-shift-r" };
    constexpr K history_linux { "ctrl-shift-h" }, history_mac { "cmd-shift-h" };
    constexpr K chapters_linux { "ctrl-shift-j" }, chapters_mac { "cmd-shift-j" };
    constexpr K diff_linux { "ctrl-shift-d" }, diff_mac { "cmd-shift-d" };
    constexpr K terminal_keys { "ctrl-`" };
    constexpr K dictation_linux { "ctrl-shift-space" }, dictation_mac { "cmd-shift-space" };
    constexpr K tasks_linux { "ctrl-shift-t" }, tasks_mac { "cmd-shift-t" };
    constexpr K browser_linux { "ctrl-shift-b" }, browser_mac { "cmd-shift-b" };
    constexpr K rename_keys { "f2" };
    constexpr K delete_linux { "ctrl-backspace" }, delete_mac { "cmd-backspace" };
    constexpr K shift_tab { "shift-tab" };
    constexpr K view_linux { "ctrl-o" }, view_mac { "cmd-o" };
    constexpr K escape { "escape" };
    constexpr K tab { "tab" };
    constexpr K enter { "enter" };
    constexpr K shift_enter { "shift-enter" };
    constexpr K activate_keys { "enter", "space" };

    using enum KeyGroup;

}

// The bound action is dropped here, so its type need not be declared in this file. The group
// arrives as a bare enumerator name, which the using enum above resolves.
#define QVX_KEY_ROW(action, label, linux_keys, mac_keys, group, bound)                                       \
    { action, label, linux_keys, mac_keys, group },
std::array<KeyRow, key_row_count> const DEFAULT_KEYS { { QVX_DEFAULT_KEYS(QVX_KEY_ROW) } };
#undef QVX_KEY_ROW

std::string_view heading(KeyGroup g)
{
    switch (g) {
    case KeyGroup::window:
        return "Anywhere";
    case KeyGroup::composer:
        return "In the composer";
    case KeyGroup::focused_control:
        return "On a focused control";
    }
    return {};
}

// Names match exactly and the first match wins, so a second row with the same action could not be
// reached.
KeyRow const* row(std::string_view action)
{
    for (auto const& r : DEFAULT_KEYS)
        if (r.action == action)
            return &r;
    return nullptr;
}

namespace {

    struct Cap {
        std::string_view token, word, symbol;
    };
    // Tokens are compared case-sensitively: "Ctrl" misses this table and goes to the upper-casing
    // fallback.
    constexpr Cap named_caps[] = {
        { "ctrl", "Ctrl", "\u2303" },
        { "cmd", "Super", "\u2318" },
        { "alt", "Alt", "\u2325" },
        { "shift", "Shift", "\u21e7" },
        { "enter", "Enter", "\u23ce" },
        { "backspace", "Backspace", "\u232b" },
        { "tab", "Tab", "Tab" },
        { "space", "Space", "Space" },
        { "escape", "Esc", "Esc" },
        { "up", "\u2191", "\u2191" },
        { "down", "\u2193", "\u2193" },
        { "left", "\u2190", "\u2190" },
        { "right", "\u2192", "\u2192" },
    };

    struct GFreeDeleter {
        void operator()(char* p) const { g_free(p); }
    };

    // The first character by the full Unicode upper-case mapping, the rest as it stands.
    std::string upper_first(std::string_view token)
    {
        if (token.empty())
            return {};
        int len = base::text::sequence_at(token, 0);
        if (len <= 0)
            return std::string(token);
        auto first = token.substr(0, static_cast<std::size_t>(len));
        // The length is passed because a view need not end in a null byte. The result is a new
        // GLib string that g_free must release.
        std::unique_ptr<char, GFreeDeleter> up(g_utf8_strup(first.data(), static_cast<gssize>(first.size())));
        // The tail is cut by the length of the original character, since the upper-case form may
        // differ in size: "ßx" gives "SS" and then "x".
        return std::string(up ? up.get() : std::string(first)) + std::string(token.substr(first.size()));
    }

}

std::string cap(std::string_view token, CapForm form)
{
    for (auto const& c : named_caps)
        if (c.token == token)
            return std::string(form == CapForm::words ? c.word : c.symbol);
    return upper_first(token);
}

std::vector<std::string> caps(std::string_view keystroke)
{
    // A "-" is a separator only between two tokens: at either end of what is left it is the key.
    std::vector<std::string> out;
    auto rest = keystroke;
    for (;;) {
        auto dash = rest.find('-');
        // For "ctrl--" the first dash splits off "ctrl" and leaves "-", whose dash at position 0
        // is the key itself. In "ctrl-" the dash is last, so the whole text is one cap. Empty text
        // gives one empty cap.
        if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) {
            out.push_back(cap(rest));
            return out;
        }
        out.push_back(cap(rest.substr(0, dash)));
        rest.remove_prefix(dash + 1);
    }
}

std::optional<std::string> label_for(std::string_view action)
{
    // An unknown action has no hint. For a known one, front() below relies on the Linux list not
    // being empty.
    auto const* r = row(action);
    if (!r)
        return std::nullopt;
    std::string out;
    for (auto const& c : caps(r->linux_keys.front())) {
        if (!out.empty())
            out += '+';
        out += c;
    }
    return out;
}

}
