#pragma once

// The engine's configuration.

#include <sdk/gen/api/frame.hpp>

namespace velquin::api {

class ConfigApi : public Group {
public:
    using Group::Group;
};

}
