#pragma once

// The engine's model providers.

#include <sdk/gen/api/frame.hpp>

namespace velquin::api {

class ProviderApi : public Group {
public:
    using Group::Group;
};

}
