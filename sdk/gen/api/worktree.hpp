#pragma once

// Git worktrees made by the engine.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/project.hpp>

namespace velquin::api {

class WorktreeApi : public Group {
public:
    using Group::Group;

    Async<types::Worktree> create(types::WorktreeCreateInput const& input) const;
};

}
