#pragma once

// The page engine (WebKitGTK and the libraries under it) and GTK are started by the first web view,
// not at start-up: the window maps and takes keys without them.

#include <base/error.hpp>

#include <optional>
#include <string>

namespace webview::linux_ {

// GTK started and the engine's library opened, once; else why not, its text what a page shows in
// their place.
std::optional<base::Error> start_engine();

// The engine's library opened on another thread, ahead of the first page, which takes it then.
void open_engine_ahead();
// Whether the library is open (taken from its opening ahead once that has ended), or its opening
// ahead failed: a call of start_engine will not wait.
bool engine_opened();
// GTK started and the engine's library opened.
bool engine_started();

// Opens `library` for the engine's calls; the loader's reason when it cannot be opened.
std::optional<std::string> open_engine(char const* library);

}
