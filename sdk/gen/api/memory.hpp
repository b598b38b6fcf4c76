#pragma once

// The engine's memory store.

#include <sdk/gen/api/frame.hpp>

namespace velquin::api {

class MemoryApi : public Group {
public:
    using Group::Group;
};

}
