#pragma once

// The text and picture stack (GLib, cairo, Pango, gdk-pixbuf, ...) is opened by its first call
// (text_calls.S) where it is not linked.

#include <functional>

namespace base {

// Opens the text and picture stack on a thread of its own, where it is opened late (else nothing):
// what calls it first waits for no more than the rest of the opening. `first` runs on that thread
// before, even where nothing is opened late: a thread it starts then does not wait for the loader,
// as one started while a library opens would.
void open_text_libraries_ahead(std::function<void()> first = {});
// Opens the stand-ins for what they link that nothing calls at the start (base/stand_ins.hpp), once,
// where they are opened late: before any of them, fontconfig (which links FreeType) among them.
void stand_in_for_text_libraries();
// Opens them on this thread, or waits while another opens them.
void open_text_libraries();
// GLib's g_thread_new, for a definition of the executable's own that takes the libraries' calls of it:
// null while GLib is not loaded (nothing calls it then).
void* glib_thread_new();

}
