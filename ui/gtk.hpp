#pragma once

#include <ui/app.hpp>
#include <ui/error.hpp>

#include <expected>

namespace ui {

// GTK runs on the UI thread for the built-in browser and the file chooser. The app starts it and
// pumps its main context from a foreground timer, so the loop never nests another main loop.
std::expected<void, Error> gtk_start();
bool gtk_is_up();
// Runs what GTK's main context has ready, without waiting.
void gtk_iterate();
// Iterates GTK every 8 ms until dropped.
Task<void> gtk_pump();

// Reduced motion: GTK's "gtk-enable-animations" setting negated, once GTK is up; else false.
bool reduced_motion();

} // namespace ui
