#pragma once

// Installed plugins: listing, switching on and off, removing.

#include <sdk/gen/api/frame.hpp>

namespace velquin::api {

class PluginApi : public Group {
public:
    using Group::Group;
};

}
