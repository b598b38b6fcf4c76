/*
 * Keeps shell tasks up to date from events and joins them with child sessions into one list sorted
 * by start. apply_event changes the caller's shells one event at a time; list copies those that
 * belong to the root and makes a subagent task for each child session anew on every call. The
 * start of a subagent is the time list first met its row, so the caller must pass the same
 * first_seen map each time.
 */
#include <app/model/json_read.hpp>
#include <app/model/tasks.hpp>
#include <app/model/text.hpp>

#include <algorithm>
#include <cmath>

namespace tasks {

namespace {

    Task shell_of(velquin::types::EventTaskCreatedProperties const& p)
    {
        using Status = velquin::types::EventTaskCreatedPropertiesStatus::Known;
        Task t;
        t.id = p.id;
        t.title = std::string(model::trim(p.command));
        // Any status other than running or completed becomes an error.
        t.status = p.status == Status::running ? TaskStatus::running
            : p.status == Status::completed    ? TaskStatus::completed
                                               : TaskStatus::error;
        // An absent, zero, negative or NaN pid is not taken over, and a larger one is capped at
        // the top of uint32, because converting a double beyond it is undefined.
        if (p.pid && *p.pid > 0)
            t.pid = static_cast<std::uint32_t>(std::min(*p.pid, 4294967295.0));
        t.started_ms = p.start_time;
        t.ended_ms = p.end_time;
        t.session_id = p.session_id;
        t.part_id = p.part_id;
        if (p.is_background)
            t.is_background = *p.is_background;
        return t;
    }

    model::SessionRow const* row_by_id(std::vector<model::SessionRow> const& rows, std::string_view id)
    {
        for (auto const& row : rows)
            if (row.id == id)
                return &row;
        return nullptr;
    }

}

// Created and updated are handled alike: an unknown id is appended and a known one replaced in
// place. True means the list changed, so an update equal to the stored task gives false.
bool apply_event(std::vector<Task>& shells, qvx_api::Event const& event)
{
    namespace types = velquin::types;
    types::EventTaskCreatedProperties const* p = nullptr;
    if (auto const* created = std::get_if<types::EventTaskCreated>(&event))
        p = &created->properties;
    else if (auto const* updated = std::get_if<types::EventTaskUpdated>(&event))
        p = &updated->properties;
    if (p) {
        if (p->id.empty())
            return false;
        auto task = shell_of(*p);
        auto found
            = std::find_if(shells.begin(), shells.end(), [&](Task const& t) { return t.id == task.id; });
        if (found == shells.end()) {
            shells.push_back(std::move(task));
            return true;
        }
        if (*found == task)
            return false;
        *found = std::move(task);
        return true;
    }
    if (auto const* removed = std::get_if<types::EventTaskRemoved>(&event)) {
        auto const& id = removed->properties.id;
        return std::erase_if(shells, [&](Task const& t) { return t.id == id; }) > 0;
    }
    return false;
}

bool under(std::vector<model::SessionRow> const& rows, std::string_view id, std::string_view root)
{
    std::string_view current = id;
    // A session counts as under itself. The bound ends the walk when parent ids form a loop; n
    // rows can lead to a root that has no row, which makes n + 1 ids to compare, hence <=.
    for (std::size_t steps = 0; steps <= rows.size(); ++steps) {
        if (current == root)
            return true;
        auto const* row = row_by_id(rows, current);
        if (!row || !row->parent_id)
            return false;
        current = *row->parent_id;
    }
    return false;
}

std::vector<Task> list(std::vector<Task> const& shells, std::vector<model::SessionRow> const& rows,
    std::optional<std::string_view> root, double now, std::unordered_map<std::string, double>& first_seen,
    std::unordered_map<std::string, model::Banner> const& banners)
{
    std::vector<Task> out;
    for (auto const& shell : shells)
        if (!root || under(rows, shell.session_id, *root))
            out.push_back(shell);
    for (auto const& row : rows) {
        if (!row.parent_id)
            continue;
        // under() is true for the root itself, which must not appear as its own subagent.
        if (root && (row.id == *root || !under(rows, row.id, *root)))
            continue;
        Task t;
        t.kind = TaskKind::subagent;
        t.id = row.id;
        t.session_id = row.id;
        t.title = row.title;
        // try_emplace keeps the time already stored, so the start does not move on later calls.
        t.started_ms = first_seen.try_emplace(row.id, now).first->second;
        if (row.running) {
            t.status = TaskStatus::running;
        } else {
            auto banner = banners.find(row.id);
            t.status = banner != banners.end() && banner->second.kind == model::BannerKind::error
                ? TaskStatus::error
                : TaskStatus::completed;
            // An end before the start is not set: first seen at 500 and updated at 300 gives none.
            if (!(row.updated < t.started_ms))
                t.ended_ms = row.updated;
        }
        out.push_back(std::move(t));
    }
    // Rows first met in the same call share one start, so the sort must be stable to keep them in
    // row order.
    std::stable_sort(out.begin(), out.end(),
        [](Task const& a, Task const& b) { return model::total_less(a.started_ms, b.started_ms); });
    return out;
}

// Times are in milliseconds, and a negative or NaN span counts as 0. Fractions are cut, not
// rounded: 65000 gives "1m 05s" and 3725000 gives "1h 02m".
std::string Task::elapsed(double now) const
{
    double span = (ended_ms.value_or(now) - started_ms) / 1000.0;
    auto seconds = span > 0 ? static_cast<std::uint64_t>(span) : 0;
    auto two = [](std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    if (seconds < 60)
        return std::to_string(seconds) + "s";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + "m " + two(seconds % 60) + "s";
    return std::to_string(seconds / 3600) + "h " + two(seconds / 60 % 60) + "m";
}

// Cuts a closing mark such as " (@x subagent)", so "Find bugs (@x subagent)" gives "Find bugs".
// When only white space would be left, the title stays whole but for its trailing white space.
std::string subagent_title(std::string_view title)
{
    auto trimmed = model::trim_end(title);
    constexpr std::string_view suffix = " subagent)";
    if (trimmed.size() > 9 && trimmed.ends_with(suffix)) {
        auto head = trimmed.substr(0, trimmed.size() - suffix.size());
        auto at = head.rfind(" (@");
        if (at != std::string_view::npos) {
            auto before = head.substr(0, at);
            if (!model::trim(before).empty())
                return std::string(model::trim_end(before));
        }
    }
    return std::string(trimmed);
}

void json_write(Task const& in, base::json::Value& out)
{
    // Indexed by the enum's value, so the names must stand in the order of TaskStatus.
    static constexpr std::string_view statuses[] { "running", "completed", "error" };
    out = base::json::Object {
        { "id", in.id },
        { "kind", in.kind == TaskKind::shell ? "shell" : "subagent" },
        { "title", in.title },
        { "status", statuses[static_cast<std::size_t>(in.status)] },
    };
}

}
