/*
 * Declares calls that share the client kept by Group; revoke picks its device by id, while enroll
 * takes a whole body.
 */
#pragma once

// Pairing devices for remote control.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/remote.hpp>

namespace velquin::api {

class RemoteBridgeApi : public Group {
public:
    using Group::Group;

    Async<types::RemoteBridgeEnrollment> enroll(types::RemoteBridgeEnrollBody const& body) const;
    Async<List<types::RemoteBridgeDevice>> devices() const;
    Async<types::RemoteBridgeRevokeResponse> revoke(std::string_view device_id) const;
};

}
