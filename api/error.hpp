#pragma once

// The one error value of every engine operation of this layer is base's `Error`: a text fit to
// show the user, and the kind of failure it was (refused by the engine, no answer in time, the
// connection lost or never made, a reply that does not read, nothing to run).

#include <sdk/error.hpp>

#include <base/error.hpp>
#include <base/json/error.hpp>

#include <expected>

namespace qvx_api {

using Error = base::Error;
using base::ErrorKind;

template<class T> using Result = base::Expected<T>;

// A refused reply gives the engine's own message alone (never empty); every other SDK
// failure its display text. The kind is the failure's: refused for a status outside 2xx, the
// transport's (unreachable, timed_out, else lost) for a request that got no whole answer,
// damaged for a reply that does not read, not_found where there was no engine to start.
Error error(velquin::error::Error const&);

// A JSON reader's failure: its message (with the position when read from text), damaged.
Error error(base::json::ReadError const&);

// Whether the request may have reached the engine although it failed: no answer in time, or the
// connection lost after it was sent. Such a request is not known to be undone: one that sets work
// going (a prompt, a new session) must not be offered as never sent.
bool unconfirmed(Error const&);

}
