/*
 * Reads, searches and prunes the memory store. Search sends its record as query pairs and forget
 * as a JSON body, both turned into text before the call returns, so the caller's record may end
 * first.
 */
#include <sdk/gen/api/memory.hpp>

namespace velquin::api {

using frame::Route;

Async<types::MemoryOverview> MemoryApi::overview() const
{
    return frame::call<types::MemoryOverview>(m_client, Route { Method::get, "/memory" });
}

Async<List<types::MemoryHit>> MemoryApi::search(types::MemorySearchQuery const& query) const
{
    return frame::call<List<types::MemoryHit>>(
        m_client, Route { Method::get, "/memory/search" }, {}, frame::query(query));
}

Async<types::MemoryForgetResult> MemoryApi::forget(types::MemoryForgetBody const& body) const
{
    return frame::call<types::MemoryForgetResult>(
        m_client, Route { Method::post, "/memory/forget" }, {}, frame::json(body));
}

}
