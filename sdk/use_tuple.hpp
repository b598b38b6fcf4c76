#pragma once

// The completion token of the transport's coroutines: awaiting with it gives the error
// code (and results) as a tuple rather than throwing.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velquin {

inline constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}
