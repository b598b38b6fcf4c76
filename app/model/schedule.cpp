#include <app/model/json_write.hpp>
#include <app/model/schedule.hpp>

namespace schedule {

void json_write(Schedule const& in, base::json::Value& out)
{
    auto& o = out.emplace_object();
    o.emplace("id", in.id);
    o.emplace("at", in.at);
    o.emplace("prompt", in.prompt);
    o.emplace("project", in.project);
    o["lastRun"] = model::opt(in.last_run);
    o["nextRun"] = model::opt(in.next_run);
}

}
