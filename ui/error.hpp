#pragma once

#include <base/error.hpp>

namespace ui {

// The layer's errors are base's: the step that failed, its kind and its cause, a chain.
using Error = base::Error;

} // namespace ui
