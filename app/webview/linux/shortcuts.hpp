#pragma once

// The keyboard across the page's border: keys typed into a page that are application shortcuts go
// to the application as `Msg::PageShortcut`; the main window's X11 side is told of every page
// window, so a press on the application's own content takes the keyboard back.

#include <app/core/msg.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;

namespace ui {
class X11Host;
}

namespace webview::linux_ {

// The main window's X11 side, set once the window is open.
void set_host(ui::X11Host*);
void adopt_child(std::uint64_t xid);
void take_focus_back();

// The keystroke text of a key press with Ctrl or Alt ("ctrl-shift-b"), from its character (0 for
// none) and its GDK key name; none for a key that is no shortcut or has no name.
std::optional<std::string> keystroke_text(
    bool ctrl, bool alt, bool shift, char32_t ch, std::string_view name);
// Whether a keystroke text is one of the application-wide bindings, leaving the page its editing keys.
bool is_app_shortcut(std::string_view keystroke);

void forward_shortcuts(GtkWidget* view, std::optional<MsgTx> tx);

}
