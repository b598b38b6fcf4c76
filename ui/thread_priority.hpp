#pragma once

// Work done ahead on a thread of its own (fonts looked up, a library opened) gives way to the UI
// thread where CPUs are few, and runs beside it where they are not.

namespace ui {

// Lowers the calling thread's scheduling priority (its nice value, which Linux keeps per thread).
void run_below_ui_priority();

}
