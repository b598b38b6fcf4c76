#pragma once

// The agents the engine offers.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/agent.hpp>

namespace velquin::api {

class AppApi : public Group {
public:
    using Group::Group;

    Async<List<types::Agent>> agents() const;
};

}
