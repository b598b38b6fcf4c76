#pragma once

// GTK is opened by the first GTK or GDK call (gtk_calls.S), not at start-up.

namespace ui {

// Whether GTK's library is open yet (always, where it is linked): asked before anything asks GDK.
bool gtk_library_open();

}
