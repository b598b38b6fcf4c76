#pragma once

// An orderly stop on termination signals and on a crash of the UI thread: the stop action runs
// (the engine stopped, the keep-awake inhibitor released), then the process ends with 128 plus
// the signal number.

#include <functional>

namespace ending {

// Creates the stop pipe, installs the handler of SIGTERM, SIGINT and SIGHUP and starts the thread
// "signals". Without a pipe nothing is installed and the signals keep their default effect.
// False when that happened.
bool on_signals(std::function<void()> stop);

// For a crash: the stop action runs once from the terminate handler of this process.
void on_crash(std::function<void()> stop);

}
