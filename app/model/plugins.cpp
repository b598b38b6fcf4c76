/*
 * Writes skills and plugin rows as JSON, builds a row's one-line summary, and takes a new listing
 * into the view model. A listing replaces the rows whole; only then is the pending removal
 * compared with them, and it is cleared once its plugin is no longer listed.
 */
#include <app/model/json_write.hpp>
#include <app/model/plugins.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>

namespace plugins {

void json_write(Skill const& in, base::json::Value& out)
{
    out = base::json::Object { { "name", in.name }, { "description", in.description } };
}

void json_write(PluginRow const& in, base::json::Value& out)
{
    auto& o = out.emplace_object();
    o.emplace("name", in.name);
    o["version"] = model::opt(in.version);
    o["description"] = model::opt(in.description);
    o.emplace("enabled", in.enabled);
}

}

namespace plugins {

std::string PluginRow::meta() const
{
    std::string out;
    if (version && !version->empty())
        out = "v" + *version;
    // The separator appears only after a version: "1.2" and "Lints" give "v1.2 · Lints", while the
    // description alone gives "Lints".
    if (description && !description->empty())
        out += (out.empty() ? "" : " \u00b7 ") + *description;
    return out;
}

}

namespace model {

void ViewModel::set_plugins(std::vector<qvx_api::InstalledPlugin> const& installed)
{
    plugins.clear();
    for (auto const& p : installed)
        plugins.push_back({ p.name, p.version, p.description, p.enabled });
    plugins_dialog.loaded = true;
    auto& pending = plugins_dialog.pending_removal;
    if (pending
        && std::none_of(plugins.begin(), plugins.end(), [&](auto const& p) { return p.name == *pending; }))
        pending.reset();
}

}
