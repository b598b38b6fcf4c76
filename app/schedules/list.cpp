// Adding a schedule and taking the due ones, a record's JSON and the title of its session.

#include <app/schedules/list.hpp>

#include <app/model/json_write.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace schedule {

namespace {

    // The sign is written apart from the magnitude. Adding one before negating and again after the
    // cast keeps the lowest value from overflowing: -1 goes through 0 to 1 and gives "-1".
    std::string hex(Seconds t)
    {
        char out[32];
        if (t < 0)
            std::snprintf(out, sizeof out, "-%llx", static_cast<unsigned long long>(-(t + 1)) + 1);
        else
            std::snprintf(out, sizeof out, "%llx", static_cast<unsigned long long>(t));
        return out;
    }

}

std::optional<std::string> iso_opt(std::optional<Seconds> t)
{
    if (!t)
        return std::nullopt;
    return format_utc(*t);
}

// Text that does not parse gives none, just like a missing time, so callers cannot tell the two
// apart. UTC applies where the text names no zone.
std::optional<Seconds> iso_opt(std::optional<std::string> const& text)
{
    if (!text)
        return std::nullopt;
    auto t = parse_iso(*text, Zone::utc());
    if (!t)
        return std::nullopt;
    return *t;
}

// The list is touched only by the last step, so each refusal leaves it as it was.
base::Expected<std::string> add_schedule(std::vector<Schedule>& list, std::string_view when,
    std::string_view prompt, std::string project, Seconds now, Zone zone)
{
    auto text = base::text::trim(prompt);
    if (text.empty())
        return std::unexpected(base::Error(base::ErrorKind::other, {}, "a schedule needs a prompt"));
    auto at = base::text::trim(when);
    auto parsed = parse_when(at, zone);
    if (!parsed)
        return std::unexpected(std::move(parsed.error()));
    Seconds first = 0;
    if (auto const* cron = std::get_if<Cron>(&*parsed)) {
        auto next = cron->next_after(now, zone);
        if (!next)
            return std::unexpected(base::Error(
                base::ErrorKind::other, {}, "the cron line \"" + std::string(at) + "\" never runs"));
        first = *next;
    } else {
        first = std::get<Once>(*parsed).at;
        // A minute's grace: "17:30" entered at 17:30:40 is still taken, since 17:30:00 is not
        // before 17:29:40.
        if (first < now - 60)
            return std::unexpected(
                base::Error(base::ErrorKind::other, {}, std::string(at) + " has already passed"));
    }
    auto taken = [&](std::string const& id) {
        return std::any_of(list.begin(), list.end(), [&](Schedule const& s) { return s.id == id; });
    };
    std::string id;
    // The list's size is only a first guess. Ids ending in -0 and -1 made in one second, the first
    // then removed, leave size 1 with -1 taken, so the next gets -2.
    for (std::size_t n = list.size();; ++n) {
        id = "sched-" + hex(now) + "-" + std::to_string(n);
        if (!taken(id))
            break;
    }
    list.push_back(
        { id, std::string(at), std::string(text), std::move(project), std::nullopt, format_utc(first) });
    return id;
}

// The copies returned already carry the new last and next run. A repeat's next run is counted from
// `now`, so several missed times give one run, not one each.
std::vector<Schedule> take_due_schedules(std::vector<Schedule>& list, Seconds now, Zone zone)
{
    std::vector<Schedule> due;
    for (auto& s : list) {
        auto next = iso_opt(s.next_run);
        if (!next || *next > now)
            continue;
        s.last_run = format_utc(now);
        // Cleared first, so a one-time schedule, or one whose time no longer parses, stays in the
        // list but is not due again.
        s.next_run.reset();
        if (auto when = parse_when(s.at, zone))
            if (auto const* cron = std::get_if<Cron>(&*when))
                s.next_run = iso_opt(cron->next_after(now, zone));
        due.push_back(s);
    }
    return due;
}

// Changes nothing itself: each result carries the id and time text by which `apply_found_runs`
// finds its schedule later. One-time schedules are passed over, as having no next run is normal
// once they ran.
std::vector<FoundRun> find_lost_runs(std::vector<Schedule> const& list, Seconds now, Zone zone)
{
    std::vector<FoundRun> found;
    for (auto const& s : list) {
        if (s.next_run)
            continue;
        if (auto when = parse_when(s.at, zone))
            if (auto const* cron = std::get_if<Cron>(&*when))
                if (auto next = cron->next_after(now, zone))
                    found.push_back({ s.id, s.at, format_utc(*next) });
    }
    return found;
}

bool apply_found_runs(std::vector<Schedule>& list, std::vector<FoundRun> const& found)
{
    // One pass over the list however long both are; a hand-edited file may repeat an id.
    std::map<std::pair<std::string_view, std::string_view>, std::string const*> runs;
    // The map holds views and pointers into `found`, which must stay unchanged while it is used.
    // For a repeated key the first entry wins.
    for (auto const& f : found)
        runs.emplace(std::pair<std::string_view, std::string_view> { f.id, f.at }, &f.next_run);
    bool any = false;
    for (auto& s : list) {
        if (s.next_run)
            continue;
        // Matching the time text as well as the id keeps a run found for an old time off a
        // schedule whose time has changed since.
        if (auto it = runs.find({ s.id, s.at }); it != runs.end()) {
            s.next_run = *it->second;
            any = true;
        }
    }
    return any;
}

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
    // Comparing byte sizes shows whether the cut dropped anything: 60 characters stay whole, 61
    // become 59 and the ellipsis.
    if (base::text::first_chars(line, 60).size() == line.size())
        return std::string(line);
    return std::string(base::text::first_chars(line, 59)) + "\u2026";
}

}
