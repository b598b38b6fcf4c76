#pragma once

// Providers, the provider list reply, a choice of model, and a provider's credentials.

#include <base/json/codec.hpp>
#include <base/json/declare.hpp>

#include <base/json/unions.hpp>

#include <optional>
#include <string>
#include <variant>

namespace velquin::types {

// A model chosen by its provider and its id.
struct ModelRef {
    std::string provider_id;
    std::string model_id;
    bool operator==(ModelRef const&) const = default;
};
BASE_JSON_DECLARE(ModelRef);

// Credentials, the body of setting a provider's auth.
struct AuthOauth {
    std::string refresh;
    std::string access;
    double expires = 0;
    std::optional<std::string> account_id;
    std::optional<std::string> enterprise_url;
    bool operator==(AuthOauth const&) const = default;
};
BASE_JSON_DECLARE(AuthOauth);

struct AuthApi {
    std::string key;
    bool operator==(AuthApi const&) const = default;
};
BASE_JSON_DECLARE(AuthApi);

struct AuthWellKnown {
    std::string key;
    std::string token;
    bool operator==(AuthWellKnown const&) const = default;
};
BASE_JSON_DECLARE(AuthWellKnown);

// Told by "type"; the last form passes any JSON value through as it is.
struct Auth : std::variant<AuthOauth, AuthApi, AuthWellKnown, base::json::Unknown> {
    using variant::variant;
};
BASE_JSON_DECLARE(Auth);

}
