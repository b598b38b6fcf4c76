/*
 * Declares the memory operations: an overview, a search and a forget, started through the borrowed
 * client and awaited for their replies.
 */
#pragma once

// The engine's memory store.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/memory.hpp>

namespace velquin::api {

class MemoryApi : public Group {
public:
    using Group::Group;

    Async<types::MemoryOverview> overview() const;
    Async<List<types::MemoryHit>> search(types::MemorySearchQuery const& query) const;
    Async<types::MemoryForgetResult> forget(types::MemoryForgetBody const& body) const;
};

}
