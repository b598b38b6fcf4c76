#pragma once

// Pairing devices for remote control.

#include <sdk/gen/api/frame.hpp>

namespace velquin::api {

class RemoteBridgeApi : public Group {
public:
    using Group::Group;
};

}
