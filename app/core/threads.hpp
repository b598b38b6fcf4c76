#pragma once

// Starting detached threads without ever aborting the program: a thread that cannot be started
// is reported to the caller, which rolls back what it marked and tells the user.

#include <functional>
#include <string>

// Starts fn on a detached thread; false when no thread could be started (fn is then dropped).
bool spawn_detached(std::function<void()> fn);
// The text reported when that happens.
inline constexpr char const* no_thread_text = "could not start a thread";
