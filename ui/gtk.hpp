#pragma once

#include <ui/app.hpp>
#include <ui/error.hpp>

#include <expected>

namespace ui {

// GTK runs on the UI thread for the built-in browser and the file chooser. The app starts it and
// pumps its main context from a foreground timer, so the loop never nests another main loop.
std::expected<void, Error> gtk_start();
bool gtk_is_up();
// Start-up says whether GTK may be started (an X11 display for it); the first part that needs it
// (a file chooser, the motion setting) starts it then, not before the window's first frame.
void gtk_allow_start(bool);
// GTK up, started now when allowed and not yet up; false when it cannot be.
bool gtk_needed();
// Runs what GTK's main context has ready, without waiting, for a few milliseconds at most; true
// when it left work for another pass.
bool gtk_iterate();
// Iterates GTK every 8 ms until dropped, and sooner after a pass that left work.
Task<void> gtk_pump();

// Reduced motion: GTK's "gtk-enable-animations" setting negated (GTK started for it when allowed);
// else false.
bool reduced_motion();

} // namespace ui
