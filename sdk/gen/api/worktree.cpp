/*
 * Creates a worktree by posting the input as JSON and reading back a types::Worktree.
 */
#include <sdk/gen/api/worktree.hpp>

namespace velquin::api {

using frame::Route;

Async<types::Worktree> WorktreeApi::create(types::WorktreeCreateInput const& input) const
{
    return frame::call<types::Worktree>(
        m_client, Route { Method::post, "/experimental/worktree" }, {}, frame::json(input));
}

}
