/*
 * Turns the command catalogue into the skills list, and writes skills and plugin rows as JSON
 * objects.
 */
#include <app/model/json_write.hpp>
#include <app/plugins/state.hpp>

#include <algorithm>
#include <string_view>

namespace plugins {

std::vector<Skill> skills_of(std::vector<qvx_api::CommandInfo> const& list)
{
    std::vector<Skill> skills;
    for (auto const& c : list) {
        if (!c.skill)
            continue;
        std::string_view name = c.name;
        // Stripping comes before the duplicate check, so "/foo" and "foo" count as one skill and
        // the first one's description wins; "/" alone leaves nothing and is skipped.
        while (name.starts_with('/'))
            name.remove_prefix(1);
        if (name.empty()
            || std::any_of(skills.begin(), skills.end(), [&](Skill const& s) { return s.name == name; }))
            continue;
        // The view points into the list, so the name is copied.
        skills.push_back({ std::string(name), c.description.value_or("") });
    }
    return skills;
}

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
