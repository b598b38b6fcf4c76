#include <app/model/json_write.hpp>
#include <app/model/schedule.hpp>

#include <base/text.hpp>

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

std::string title_of(std::string_view prompt)
{
    // The prompt trimmed first: one that begins with blank lines is titled by its first text.
    auto text = base::text::trim(prompt);
    auto line = base::text::trim(text.substr(0, text.find('\n')));
    if (base::text::first_chars(line, 60).size() == line.size())
        return std::string(line);
    return std::string(base::text::first_chars(line, 59)) + "\u2026";
}

}
