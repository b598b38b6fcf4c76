#pragma once

// Credentials the engine keeps per provider.

#include <sdk/gen/api/frame.hpp>

namespace velquin::api {

class AuthApi : public Group {
public:
    using Group::Group;

    Async<bool> remove(std::string_view provider_id) const;
};

}
