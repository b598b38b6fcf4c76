#pragma once

// Work done ahead on a thread of its own (fonts looked up, a library opened) gives way to the UI
// thread where CPUs are few, and runs beside it where they are not.

#include <thread>

namespace ui {

// Lowers the calling thread's scheduling priority (its nice value, which Linux keeps per thread).
void run_below_ui_priority();

// Keeps a thread just started off the CPU its starter runs on, where the starter goes on working:
// Linux may place a new thread there, and it then waits for the starter to give way. The thread
// calls run_on_any_cpu once past its first work (a call before this one would be undone by it).
// Nothing where the process has one CPU.
void start_beside(std::thread& started);
// The calling thread may run on every CPU the process may again.
void run_on_any_cpu();
// Whether the calling thread may run on more than one CPU: where it may not, a thread it starts
// to work beside it only takes turns with it.
bool several_cpus();

}
