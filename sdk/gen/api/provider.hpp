/*
 * Offers a single read call on a group that inherits Group's constructors.
 */
#pragma once

// The engine's model providers.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/provider_list.hpp>

namespace velquin::api {

class ProviderApi : public Group {
public:
    using Group::Group;

    Async<types::ProviderListResponse> list() const;
};

}
