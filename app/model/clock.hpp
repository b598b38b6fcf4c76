#pragma once

// The view model's clock (`now_ms`, app/model/records.hpp) held at one time: the pictures of the
// screens are drawn at one moment, so their relative dates read the same whenever they are made.

#include <optional>

namespace model {

// Holds the clock at `ms` (milliseconds since the epoch), or lets it run again with none.
void fix_clock(std::optional<double> ms);

}
