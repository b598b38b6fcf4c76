#pragma once

// A tool's raw output as the window shows it, wherever it is shown (a step, a background shell).

#include <string>
#include <string_view>

namespace model {

// Without terminal escapes and the engine's wrapper blocks ("bash_metadata", "system-reminder",
// "task_metadata"), and without white space at the end.
std::string clean_output(std::string_view text);

}
