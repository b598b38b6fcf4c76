// The providers dialog's list: what the search keeps and in which order, and the answers of the
// provider-list and key-saving jobs.

#include <app/model/text.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>

namespace model {

std::vector<qvx_api::ProviderInfo const*> ViewModel::visible_providers(std::string_view query) const
{
    auto q = lower(trim(query));
    struct Kept {
        qvx_api::ProviderInfo const* entry;
        std::string name;
    };
    std::vector<Kept> kept;
    for (auto const& p : providers) {
        auto name = lower(p.name);
        if (q.empty() || name.find(q) != std::string::npos || lower(p.id).find(q) != std::string::npos)
            kept.push_back({ &p, std::move(name) });
    }
    // Connected first, each group by its lower-cased name; equal keys keep the engine's order.
    std::ranges::stable_sort(kept, [](Kept const& a, Kept const& b) {
        if (a.entry->connected != b.entry->connected)
            return a.entry->connected;
        return a.name < b.name;
    });
    std::vector<qvx_api::ProviderInfo const*> out;
    out.reserve(kept.size());
    for (auto const& k : kept)
        out.push_back(k.entry);
    return out;
}

std::string ViewModel::provider_name(std::string_view id) const
{
    for (auto const& p : providers)
        if (p.id == id)
            return p.name;
    return std::string(id);
}

void ViewModel::begin_provider_save(std::string id)
{
    auto& d = providers_dialog;
    d.saving = std::move(id);
    d.error.reset();
    d.notice.reset();
}

void ViewModel::providers_loaded(std::uint64_t token, providers::ListOutcome result)
{
    auto& d = providers_dialog;
    if (token != d.load_token)
        return;
    d.loading = false;
    d.loaded = true;
    if (auto* why = std::get_if<std::string>(&result)) {
        d.error = "Could not load the providers: " + *why;
        return;
    }
    d.error.reset();
    providers = std::move(std::get<std::vector<qvx_api::ProviderInfo>>(result));
}

bool ViewModel::provider_saved(
    std::string const& id, std::optional<std::string> error, std::optional<providers::ListOutcome> reload)
{
    auto& d = providers_dialog;
    d.saving.reset();
    if (error) {
        // The key field stays open with its text, for another try.
        d.error = "Could not save the key: " + *error;
        return false;
    }
    auto* list = reload ? std::get_if<std::vector<qvx_api::ProviderInfo>>(&*reload) : nullptr;
    if (list) {
        providers = std::move(*list);
        d.loaded = true;
    } else {
        // Stored, but the list could not be read again: the row is marked here.
        auto it = std::ranges::find(providers, id, &qvx_api::ProviderInfo::id);
        if (it != providers.end())
            it->connected = true;
        else
            providers.push_back({ id, id, true });
    }
    d.notice = provider_name(id) + " connected";
    if (d.editing == id)
        d.editing.reset();
    return true;
}

}
