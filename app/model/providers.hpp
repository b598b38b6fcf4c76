#pragma once

// The providers dialog's state as the view model holds it, and the two answers its workers post.
// The list itself is the view model's `providers`; no API key is ever held here.

#include <api/provider.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace providers {

struct ProvidersDialog {
    std::string query; // as typed; trimmed and lower-cased only when used
    std::optional<std::string> error;
    std::optional<std::string> editing; // the provider whose key field is open
    std::optional<std::string> saving; // the provider whose key is being stored
    std::optional<std::string> notice;
    std::uint64_t load_token = 0; // the newest list request; other answers are dropped
    bool open = false;
    bool loading = false;
    bool loaded = false;
    bool operator==(ProvidersDialog const&) const = default;
};

// A list of providers, or the full text of why it could not be read.
using ListOutcome = std::variant<std::vector<qvx_api::ProviderInfo>, std::string>;

// What the provider-list job and the key-saving job post, through `Msg::ProviderAuth`.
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
