#pragma once

// The slash commands the engine knows.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/command.hpp>

namespace velquin::api {

class CommandApi : public Group {
public:
    using Group::Group;

    Async<List<types::Command>> list() const;
};

}
