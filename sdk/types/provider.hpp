#pragma once

// Providers, the provider list reply, a choice of model, and a provider's credentials.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <string>

namespace velquin::types {

// A model chosen by its provider and its id.
struct ModelRef {
    std::string provider_id;
    std::string model_id;
    bool operator==(ModelRef const&) const = default;
};
BASE_JSON_DECLARE(ModelRef);

}
