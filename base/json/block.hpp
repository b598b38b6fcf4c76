#pragma once

// A JSON value laid out in one block of memory, for values made in great numbers and dropped
// whole, such as the engine's streamed events: dropping one frees that block, not each of its
// objects, keys and strings.

#include <base/json/value.hpp>

namespace base::json {

// A copy of `v` in one block (a large value takes a few). Copies later taken of its parts keep the
// block until they go; what they and any change of the value allocate comes from the ordinary heap
// and is freed as usual.
Value in_one_block(Value const& v);

}
