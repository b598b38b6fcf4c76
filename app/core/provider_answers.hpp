#pragma once

// The two answers the providers room's workers post through `Msg::ProviderAuth`: a list read, and
// a key stored or refused. No API key is ever held here.

#include <api/provider.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace providers {

// A list of providers, or the full text of why it could not be read.
using ListOutcome = std::variant<std::vector<qvx_api::ProviderInfo>, std::string>;

struct ProvidersMsg {
    struct Loaded {
        ListOutcome result;
        std::uint64_t token = 0;
    };
    struct Saved {
        std::string provider;
        std::optional<std::string> error; // none when the engine stored the key
        std::optional<ListOutcome> reload; // the list read again after a stored key
    };
    std::variant<Loaded, Saved> kind;
};

}
