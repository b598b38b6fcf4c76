/*
 * Sets and removes the credentials of one provider, named by its id; both operations reply with a
 * bool.
 */
#pragma once

// Credentials the engine keeps per provider.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/provider.hpp>

namespace velquin::api {

class AuthApi : public Group {
public:
    using Group::Group;

    Async<bool> set(std::string_view provider_id, types::Auth const& credentials) const;

    Async<bool> remove(std::string_view provider_id) const;
};

}
