#pragma once

// Permission requests that wait for the user, and the answers to them.

#include <sdk/gen/api/frame.hpp>

namespace velquin::api {

class PermissionApi : public Group {
public:
    using Group::Group;
};

}
