/*
 * Works out what the tasks pane says about a task and whether an output has to be fetched, from
 * the values passed in and with no state kept between calls. A shell's tool part is looked up
 * first, by `tool_info`, and its result is then handed to `shown_title` and `fetch_output`, which
 * both accept that there is none. Times are in milliseconds, and `now` has to come from the same
 * clock as the stored time it is compared with.
 */
#include <app/tasks/rules.hpp>

#include <app/model/text.hpp>

#include <algorithm>

namespace tasks {

namespace {

    // A value that is no object, a missing key and a value that is no string all give an empty
    // string, so callers test only for empty.
    std::string string_at(base::json::Value const& v, std::string_view key)
    {
        auto const* o = v.if_object();
        if (!o)
            return {};
        auto const* s = o->if_contains(key);
        return s && s->is_string() ? std::string(s->get_string()) : std::string();
    }

    std::optional<ToolInfo> find_in(
        std::string_view part_id, std::vector<model::Message> const& messages, bool& found)
    {
        // The two lists are walked together and the shorter one ends the loop, so a part without
        // an id is skipped, not read out of range.
        for (auto const& m : messages)
            for (std::size_t i = 0; i < m.parts.size() && i < m.part_ids.size(); ++i) {
                if (m.part_ids[i] != part_id)
                    continue;
                // Set before the part's type is known: an id that belongs to another kind of part
                // ends the search, and `tool_info` does not go on to the split transcript.
                found = true;
                auto const* tool = m.parts[i].as<model::ToolPart>();
                if (!tool)
                    return std::nullopt;
                ToolInfo info;
                info.description = string_at(tool->input, "description");
                if (info.description.empty())
                    info.description = string_at(tool->metadata, "description");
                info.command = string_at(tool->input, "command");
                // While the tool runs its output is in the metadata, afterwards in the part
                // itself. A finished tool with an empty output leaves `output` unset, which
                // `fetch_output` treats as nothing to show.
                if (tool->status == "running" || tool->status == "pending") {
                    auto const* o = tool->metadata.if_object();
                    auto const* out = o ? o->if_contains("output") : nullptr;
                    if (out && out->is_string())
                        info.output = std::string(out->get_string());
                } else if (!tool->output.empty()) {
                    info.output = tool->output;
                }
                return info;
            }
        return std::nullopt;
    }

}

std::optional<ToolInfo> tool_info(std::string_view part_id, std::vector<model::Message> const& active,
    std::vector<model::Message> const& split)
{
    if (part_id.empty())
        return std::nullopt;
    bool found = false;
    auto info = find_in(part_id, active, found);
    if (found)
        return info;
    return find_in(part_id, split, found);
}

// A shell prefers the description from its tool part and falls back to its own trimmed title. A
// title of blanks only counts as empty and gives the fixed word.
std::string shown_title(Task const& t, std::optional<ToolInfo> const& tool)
{
    auto trimmed = std::string(model::trim(t.title));
    if (t.kind == TaskKind::shell) {
        if (tool && !tool->description.empty())
            return tool->description;
        return trimmed.empty() ? std::string("shell") : trimmed;
    }
    auto shown = subagent_title(trimmed);
    return shown.empty() ? std::string("subagent") : shown;
}

std::string status_text(Task const& t, double now)
{
    return t.status == TaskStatus::error ? "failed · " + t.elapsed(now) : t.elapsed(now);
}

bool fetch_output(Task const& t, std::optional<ToolInfo> const& tool, bool loading, Stored stored, double now)
{
    // A foreground command's output is already in the transcript. A background one goes on to the
    // checks below even when its part has an output.
    if (!t.is_background && tool && tool->output)
        return false;
    if (loading)
        return false;
    if (!stored.present)
        return true;
    // A finished task's stored output is final. A running one's is read again once it is more than
    // 1500 ms old.
    return t.status == TaskStatus::running && now - stored.loaded_ms > 1500;
}

bool brief_is_long(std::string_view brief)
{
    return brief.size() >= 421 || std::count(brief.begin(), brief.end(), '\n') >= 7;
}

}
