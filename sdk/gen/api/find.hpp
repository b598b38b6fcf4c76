#pragma once

// File search in the project.

#include <sdk/gen/api/frame.hpp>

namespace velquin::api {

class FindApi : public Group {
public:
    using Group::Group;
};

}
