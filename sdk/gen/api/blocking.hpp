#pragma once

// The blocking form of every operation: run to the end on the facade's runtime while
// the calling thread waits. Any number of threads may do so at once with one facade.
//
//     auto done = api::block_on(facade, facade.client.session().abort(id));

#include <sdk/blocking.hpp>
#include <sdk/gen/api/frame.hpp>

namespace velquin::api {

template<class T> Result<T> block_on(blocking::Client const& facade, Async<T> operation)
{
    return facade.runtime->block_on(std::move(operation));
}

}
