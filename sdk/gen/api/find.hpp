#pragma once

// File search in the project.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/task_output.hpp>

namespace velquin::api {

class FindApi : public Group {
public:
    using Group::Group;

    // The matching paths, in the engine's order; the limit is the engine's to apply.
    Async<List<std::string>> files(types::FindFilesQuery const& search) const;
};

}
