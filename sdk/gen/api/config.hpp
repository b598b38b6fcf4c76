/*
 * Gives read access to the engine's configuration and, as a separate request, to the providers
 * response.
 */
#pragma once

// The engine's configuration.

#include <sdk/gen/api/frame.hpp>

#include <sdk/types/config.hpp>
#include <sdk/types/provider_list.hpp>

namespace velquin::api {

class ConfigApi : public Group {
public:
    using Group::Group;

    Async<types::Config> get() const;
    Async<types::ConfigProvidersResponse> providers() const;
};

}
