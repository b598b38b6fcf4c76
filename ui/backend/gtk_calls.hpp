#pragma once

// GTK is opened by the first GTK or GDK call (gtk_calls.S), not at start-up.

#include <optional>
#include <string>

namespace ui {

// Whether GTK's library is open yet (always, where it is linked): asked before anything asks GDK.
bool gtk_library_open();
// Opens GTK's library, once; why not, where it is not there or lacks a function the window calls.
std::optional<std::string> open_gtk_library();

}
