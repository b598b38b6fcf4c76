#pragma once

// Git worktrees made by the engine.

#include <sdk/gen/api/frame.hpp>

namespace velquin::api {

class WorktreeApi : public Group {
public:
    using Group::Group;
};

}
