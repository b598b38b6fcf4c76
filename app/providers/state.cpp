// The providers' list: what the search keeps and in which order, and the answers of the
// provider-list and key-saving jobs.

#include <app/model/text.hpp>
#include <app/providers/state.hpp>

#include <algorithm>
#include <utility>

namespace providers {

std::vector<qvx_api::ProviderInfo const*> ProvidersState::visible(std::string_view query) const
{
    auto q = model::lower(model::trim(query));
    struct Kept {
        qvx_api::ProviderInfo const* entry;
        std::string name;
    };
    std::vector<Kept> kept;
    for (auto const& p : list) {
        auto name = model::lower(p.name);
        if (q.empty() || name.find(q) != std::string::npos || model::lower(p.id).find(q) != std::string::npos)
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

std::string ProvidersState::name_of(std::string_view id) const
{
    for (auto const& p : list)
        if (p.id == id)
            return p.name;
    return std::string(id);
}

void ProvidersState::begin_save(std::string id)
{
    auto& d = dialog;
    d.saving = std::move(id);
    d.error.reset();
    d.notice.reset();
}

void ProvidersState::loaded(std::uint64_t token, ListOutcome result)
{
    auto& d = dialog;
    if (token != d.load_token)
        return;
    d.loading = false;
    d.loaded = true;
    if (auto* why = std::get_if<std::string>(&result)) {
        d.error = "Could not load the providers: " + *why;
        return;
    }
    d.error.reset();
    list = std::move(std::get<std::vector<qvx_api::ProviderInfo>>(result));
}

bool ProvidersState::saved(
    std::string const& id, std::optional<std::string> error, std::optional<ListOutcome> reload)
{
    auto& d = dialog;
    d.saving.reset();
    if (error) {
        // The key field stays open with its text, for another try.
        d.error = "Could not save the key: " + *error;
        return false;
    }
    auto* fresh = reload ? std::get_if<std::vector<qvx_api::ProviderInfo>>(&*reload) : nullptr;
    if (fresh) {
        list = std::move(*fresh);
        d.loaded = true;
    } else {
        // Stored, but the list could not be read again: the row is marked here.
        auto it = std::ranges::find(list, id, &qvx_api::ProviderInfo::id);
        if (it != list.end())
            it->connected = true;
        else
            list.push_back({ id, id, true });
    }
    d.notice = name_of(id) + " connected";
    if (d.editing == id)
        d.editing.reset();
    return true;
}

}
