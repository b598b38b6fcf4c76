#pragma once

// Key and pointer input made by the application and handed to GTK's own dispatch, so a page gets
// it as real input. Every event goes out with `send_event` set: the shortcut watcher never takes
// such a key for the application.

#include <base/error.hpp>
#include <base/json/value.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace webview::linux_ {

// The DOM code of a key: its "code" when given, else one derived from its "key" ("a" gives "KeyA").
std::string dom_code(std::string_view key, std::optional<std::string_view> code);
// Modifier keys travel as bits of the key they go with, never as keys of their own.
bool is_modifier_code(std::string_view code);
// The GDK key name of a DOM code that names a key of its own ("Enter" gives "Return").
std::optional<std::string_view> gdk_name_of(std::string_view code);
// The GDK state bits of the DevTools modifier bits (1 Alt, 2 Ctrl, 4 Meta, 8 Shift).
unsigned gdk_state(std::uint32_t modifiers);

// One key event to send: press or release, its key value and state.
struct KeyPress {
    bool release = false;
    unsigned keyval = 0;
    unsigned state = 0;
};
// What a DevTools key event's parameters ask for: a key, nothing (a lone modifier), or why not.
base::Expected<std::optional<KeyPress>> key_press(base::json::Value const& params);

}
