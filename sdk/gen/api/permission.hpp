#pragma once

// Permission requests that wait for the user, and the answers to them.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/permission.hpp>

namespace velquin::api {

class PermissionApi : public Group {
public:
    using Group::Group;

    Async<List<types::PermissionRequest>> list() const;
    Async<bool> reply(std::string_view id, types::PermissionReplyBody const& body) const;
};

}
