#pragma once

// The text and picture stack (GLib, cairo, Pango, gdk-pixbuf, ...) is opened by its first call
// (text_calls.S) where it is not linked.

namespace base {

// Opens the text and picture stack on a thread of its own, where it is opened late (else nothing):
// what calls it first waits for no more than the rest of the opening.
void open_text_libraries_ahead();
// Opens them on this thread, or waits while another opens them.
void open_text_libraries();

}
