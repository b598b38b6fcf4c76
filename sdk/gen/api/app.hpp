#pragma once

// The agents the engine offers.

#include <sdk/gen/api/frame.hpp>

namespace velquin::api {

class AppApi : public Group {
public:
    using Group::Group;
};

}
