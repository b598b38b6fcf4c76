#include <app/model/json_write.hpp>
#include <app/model/plugins.hpp>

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
