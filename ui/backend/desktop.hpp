#pragma once

#include <ui/platform.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ui {

// Hands a URL or a path to xdg-open, as an argument vector, detached; the child is reaped and a
// failure is reported on standard error and to `failed` (from the reaping thread when xdg-open
// ran and failed).
void open_with_desktop(std::string const& target, std::function<void(std::string)> failed = {});

// GTK's file chooser when GTK is up; else answers at once that there is no prompt. With a parent
// (an X11 window id) it is that window's modal dialog: transient for it, of its class.
void gtk_prompt_for_paths(
    PathPromptOptions const& options, std::uint64_t parent, std::function<void(PathPromptAnswer)> done);

// The desktop's colour-scheme preference: the settings portal, else GTK's prefer-dark setting, else light.
Appearance read_appearance();

// Follows the preference on a thread of its own (not on the app's GTK pump); changed runs on that thread.
class AppearanceWatch {
public:
    virtual ~AppearanceWatch() = default;
};
std::unique_ptr<AppearanceWatch> watch_appearance(std::function<void(Appearance)> changed);

// What a clipboard read asks for and how much it may take: a paste of text never fetches a picture,
// and a selection from another program is held to a time bound and a size cap.
struct ClipboardRead {
    bool picture = false;
    std::chrono::milliseconds bound = std::chrono::milliseconds(500);
    std::size_t max_bytes = std::size_t(64) << 20;
};

// Reads the CLIPBOARD selection over a connection of its own: its text (a Latin-1 STRING converted to
// UTF-8) and, when asked, its first picture. A transfer past the cap is dropped.
ClipboardItem read_x11_clipboard(char const* display_name, ClipboardRead const& read = {});

} // namespace ui
