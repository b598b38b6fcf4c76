#pragma once

// The view model's clock, which may be held at one time: the pictures of the screens are drawn at
// one moment, so their relative dates read the same whenever they are made.

#include <optional>

namespace model {

// The milliseconds since 1970-01-01 UTC, whole, as a double; 0 before 1970.
double now_ms();

// Holds the clock at `ms` (milliseconds since the epoch), or lets it run again with none.
void fix_clock(std::optional<double> ms);

}
