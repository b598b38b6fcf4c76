#pragma once

// Numbers read leniently from JSON values: an absent value (a null pointer) or one of another
// kind is nothing, never an error.

#include <base/json/value.hpp>

#include <cstdint>
#include <optional>

namespace base::json {

// Any JSON number, as a double.
std::optional<double> number_of(Value const*);
// An integer from 0 up written without fraction or exponent ("2.0" and "1e2" are not).
std::optional<std::uint64_t> unsigned_of(Value const*);
// A whole number from 0 up, written as an integer or as a double without fraction ("2.0",
// "1e2"); one past the 64-bit range reads as the largest.
std::optional<std::uint64_t> count_of(Value const*);

}
