/*
 * Reads the provider records, looks up a model's context limit, and flattens a provider listing
 * into plain entries. The records go through key tables that report errors, while parse_providers
 * walks the raw JSON value itself and skips whatever has the wrong kind.
 */
#include <api/provider.hpp>
#include <api/record.hpp>

#include <base/text.hpp>

#include <cmath>
#include <limits>

namespace qvx_api {

using base::json::defaulted;
using base::json::key;
using base::json::required;

QVX_API_RECORD(ModelLimit, "qvx_api::ModelLimit", key("context", &ModelLimit::context, defaulted),
    key("output", &ModelLimit::output, defaulted))

QVX_API_RECORD(Model, "qvx_api::Model", key("id", &Model::id, defaulted),
    key("name", &Model::name, defaulted), key("limit", &Model::limit, defaulted))

QVX_API_RECORD(Provider, "qvx_api::Provider", key("id", &Provider::id, required),
    key("name", &Provider::name, defaulted), key("models", &Provider::models, defaulted))

QVX_API_RECORD(ProviderList, "qvx_api::ProviderList", key("providers", &ProviderList::providers, defaulted),
    key("default", &ProviderList::default_, defaulted))

std::optional<std::uint64_t> ProviderList::context_limit(
    std::string_view provider_id, std::string_view model_id) const
{
    Provider const* provider = nullptr;
    for (auto const& p : providers) {
        if (p.id == provider_id) {
            provider = &p;
            break;
        }
    }
    if (!provider)
        return std::nullopt;
    // The member name is tried first, and the models' own ids only when that misses, so a model
    // listed as "alias" with id "real-id" is found by either.
    Model const* model = provider->models.find(model_id);
    if (!model) {
        for (auto const& [name, m] : provider->models) {
            if (m.id == model_id) {
                model = &m;
                break;
            }
        }
    }
    if (!model)
        return std::nullopt;
    double context = model->limit.context;
    // Written as a negation so that NaN, which fails every comparison, also gives nothing.
    if (!(context > 0))
        return std::nullopt;
    // Halves round away from zero: 2.5 gives 3. A context of 0.4 passed the check above and gives
    // 0, not nothing.
    double rounded = std::round(context);
    // 2^64: the first double above every unsigned 64-bit count.
    if (rounded >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rounded);
}

void json_write(ProviderInfo const& in, base::json::Value& out)
{
    // Starts from an empty object, because emplace would keep the old value of a key already
    // there.
    auto& object = out.emplace_object();
    object.emplace("id", in.id);
    object.emplace("name", in.name);
    object.emplace("connected", in.connected);
}

std::vector<ProviderInfo> parse_providers(base::json::Value const& reply)
{
    std::vector<ProviderInfo> entries;
    auto const* object = reply.if_object();
    if (!object)
        return entries;
    // These views borrow from reply, which outlives them; the entries copy the text into their own
    // strings.
    std::vector<std::string_view> connected;
    if (auto const* list = object->if_contains("connected"); list && list->is_array())
        for (auto const& e : list->get_array())
            if (e.is_string())
                connected.push_back(e.get_string());
    auto is_connected = [&](std::string_view id) {
        for (auto c : connected)
            if (c == id)
                return true;
        return false;
    };
    if (auto const* all = object->if_contains("all"); all && all->is_array()) {
        for (auto const& e : all->get_array()) {
            auto const* provider = e.if_object();
            auto const* id = provider ? provider->if_contains("id") : nullptr;
            if (!id || !id->is_string())
                continue;
            ProviderInfo entry { std::string(id->get_string()), {}, false };
            auto const* name = provider->if_contains("name");
            // Trimming only decides whether the name is blank; a usable name such as " d " is
            // stored with its spaces.
            if (name && name->is_string() && !base::text::trim(name->get_string()).empty())
                entry.name = std::string(name->get_string());
            else
                entry.name = entry.id;
            entry.connected = is_connected(entry.id);
            entries.push_back(std::move(entry));
        }
    }
    // The count is fixed before anything is appended, so connected ids are compared only with
    // entries from "all". An unlisted id given twice under "connected" therefore yields two
    // entries.
    std::size_t listed = entries.size();
    for (auto id : connected) {
        bool found = false;
        for (std::size_t i = 0; i < listed && !found; ++i)
            found = entries[i].id == id;
        if (!found)
            entries.push_back({ std::string(id), std::string(id), true });
    }
    return entries;
}

}
