#pragma once

// The text and picture stack (GLib, cairo, Pango, gdk-pixbuf, ...) is opened by its first call
// (text_calls.S) where it is not linked.

#include <functional>
#include <optional>
#include <string>

namespace base {

// Opens the text and picture stack on a thread of its own, where it is opened late (else nothing):
// what calls it first waits for no more than the rest of the opening. `first` runs on that thread
// before, even where nothing is opened late: a thread it starts then does not wait for the loader,
// as one started while a library opens would.
void open_text_libraries_ahead(std::function<void()> first = {});
// Opens them on this thread, or waits while another opens them.
void open_text_libraries();

// gdk-pixbuf and libjpeg, each opened by its first call, opened now; why not, where one is not there
// or lacks a function this build calls (its calls then answer zero).
std::optional<std::string> open_pixbuf_library();
std::optional<std::string> open_jpeg_library();

}
