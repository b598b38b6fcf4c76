#pragma once

// The providers room's records: the providers the engine lists and the dialog's query, texts,
// open flag and guards, as the answers of the list and key jobs leave them. No API key is ever
// held here.

#include <app/core/provider_answers.hpp>

#include <api/provider.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

struct ProvidersState {
    std::vector<qvx_api::ProviderInfo> list;
    ProvidersDialog dialog;

    // The entries the query keeps, connected first, then by name; a provider's name, else its id.
    std::vector<qvx_api::ProviderInfo const*> visible(std::string_view query) const;
    std::string name_of(std::string_view id) const;
    // A save starts: its texts are cleared.
    void begin_save(std::string id);
    // The list job's answer; only the newest request's counts.
    void loaded(std::uint64_t token, ListOutcome result);
    // The key job's answer; true when the key was stored.
    bool saved(std::string const& id, std::optional<std::string> error, std::optional<ListOutcome> reload);
};

}
