#pragma once

#include <ui/platform.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ui {

// Hands a URL or a path to xdg-open, as an argument vector, detached; the child is reaped and a
// failure is reported on standard error.
void open_with_desktop(std::string const& target);

// GTK's file chooser when GTK is up; else answers at once that there is no prompt.
void gtk_prompt_for_paths(PathPromptOptions const& options, std::function<void(PathPromptAnswer)> done);

// The desktop's colour-scheme preference: the settings portal, else GTK's prefer-dark setting, else light.
Appearance read_appearance();

// Follows the preference on a thread of its own (not on the app's GTK pump); changed runs on that thread.
class AppearanceWatch {
public:
    virtual ~AppearanceWatch() = default;
};
std::unique_ptr<AppearanceWatch> watch_appearance(std::function<void(Appearance)> changed);

// Reads the CLIPBOARD selection over a connection of its own, within a short bound: its text and its
// first picture.
ClipboardItem read_x11_clipboard(char const* display_name);

} // namespace ui
