// Installing loaded transcripts, the chapters of a transcript, the grouping of its
// parts for display, and the labels of times.

#include <app/model/grouping.hpp>
#include <app/model/refusal.hpp>
#include <app/model/text.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>
#include <cmath>

namespace model {

namespace {

    // As a message's info is read from its event: one the SDK's records refused is read from its
    // JSON by the application's own record, and left out when that fails too.
    std::vector<qvx_api::MessageInfo> infos_of(std::span<velquin::types::MessageWithParts const> list)
    {
        // The result can be shorter than the list, since infos that cannot be read are left out.
        // An index into it is therefore not an index into the messages.
        std::vector<qvx_api::MessageInfo> out;
        out.reserve(list.size());
        for (auto const& m : list)
            if (auto info = qvx_api::message_info_of(m.info))
                out.push_back(std::move(*info));
        return out;
    }

    // The number of messages from `from` on and the shell calls among them.
    std::pair<std::uint64_t, std::uint64_t> hidden_counts(std::vector<Message> const& list, std::size_t from)
    {
        std::uint64_t calls = 0;
        for (std::size_t i = from; i < list.size(); ++i)
            for (auto const& p : list[i].parts)
                if (auto const* tool = p.as<ToolPart>(); tool && is_shell_call(*tool))
                    ++calls;
        return { list.size() - from, calls };
    }

    // Finds the message a revert marker names. Without a marker, or when the loaded list does not
    // hold that message, the result is empty and the callers hide nothing.
    std::optional<std::size_t> revert_index(
        std::vector<Message> const& list, qvx_api::SessionRevert const* marker)
    {
        if (!marker)
            return std::nullopt;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].id == marker->message_id)
                return i;
        return std::nullopt;
    }

}

// Replaces the transcript on show. The infos are kept from the whole list, pictures are carried
// over from the old transcript, the reverted tail is counted and cut, and the chapters are then
// made from what is left.
void ViewModel::set_transcript(std::span<velquin::types::MessageWithParts const> messages)
{
    // The infos include the reverted messages. They are stored before sync_active so that it finds
    // the new ones, which active_model also reads.
    if (m_active_session_id) {
        m_message_infos.insert_or_assign(*m_active_session_id, infos_of(messages));
        sync_active();
    }
    auto fresh = messages_of(messages);
    // Keep the looks of file parts still there, so their pictures are not decoded again.
    for (auto& m : fresh) {
        // Messages and parts are matched by id, not by position, so a picture survives when others
        // are added or removed before it.
        auto old = std::find_if(
            m_transcript.begin(), m_transcript.end(), [&](Message const& o) { return o.id == m.id; });
        if (old == m_transcript.end())
            continue;
        // Parts and their ids are separate lists, so the loop stops at the shorter one. The check
        // on the old message's index below serves the same end.
        for (std::size_t p = 0; p < std::min(m.parts.size(), m.part_ids.size()); ++p) {
            auto* file = m.parts[p].as<FilePart>();
            if (!file)
                continue;
            auto id = std::find(old->part_ids.begin(), old->part_ids.end(), m.part_ids[p]);
            if (id == old->part_ids.end())
                continue;
            auto index = static_cast<std::size_t>(id - old->part_ids.begin());
            if (index >= old->parts.size())
                continue;
            // A changed url means another picture under the same part id, so the old look is not
            // reused.
            if (auto const* previous = old->parts[index].as<FilePart>();
                previous && previous->url == file->url)
                file->look = previous->look;
        }
    }
    // This must follow the loop, which reads the looks out of the old transcript.
    m_transcript = std::move(fresh);
    m_transcript_revision = next_revision();
    // Reset first, so that a transcript without a marker does not keep the counts of the one
    // before.
    m_message_count = 0;
    m_call_count = 0;
    if (m_active_session_id) {
        auto marker = m_reverts.find(*m_active_session_id);
        if (auto at = revert_index(m_transcript, marker == m_reverts.end() ? nullptr : &marker->second)) {
            // The counts are taken before the tail is erased. The marked message is part of the
            // tail: with five messages and the marker on the third, two stay and three are
            // counted.
            std::tie(m_message_count, m_call_count) = hidden_counts(m_transcript, *at);
            m_transcript.erase(m_transcript.begin() + static_cast<std::ptrdiff_t>(*at), m_transcript.end());
        }
    }
    sync_chapters();
}

// Installs a transcript for the split's side session, and drops one that arrives after the side
// has moved to another session. The reverted tail is cut as in set_transcript, but no looks are
// carried over and nothing is counted.
void ViewModel::set_split_transcript(
    std::string_view session_id, std::span<velquin::types::MessageWithParts const> messages)
{
    if (!m_split.side_id || *m_split.side_id != session_id)
        return;
    m_message_infos.insert_or_assign(std::string(session_id), infos_of(messages));
    auto fresh = messages_of(messages);
    auto marker = m_reverts.find(std::string(session_id));
    if (auto at = revert_index(fresh, marker == m_reverts.end() ? nullptr : &marker->second))
        fresh.erase(fresh.begin() + static_cast<std::ptrdiff_t>(*at), fresh.end());
    m_split.transcript = std::move(fresh);
}

void ViewModel::sync_chapters()
{
    m_chapters.clear();
    // Counts each user message, titled or not, so a second prompt without text becomes "Prompt 2"
    // even when the first has a title.
    std::uint64_t n = 0;
    for (auto const& m : m_transcript)
        if (m.role == "user")
            m_chapters.push_back({ m.id, Chapter::title_of(m, ++n) });
    // Drops a scroll target whose message no longer has a chapter, for instance one in the
    // reverted tail.
    if (m_scroll.message_id && std::none_of(m_chapters.begin(), m_chapters.end(), [&](Chapter const& c) {
            return c.message_id == m_scroll.message_id;
        }))
        m_scroll.message_id.reset();
}

std::string Chapter::title_of(Message const& m, std::uint64_t number)
{
    for (auto const& p : m.parts) {
        auto const* t = p.as<TextPart>();
        if (!t)
            continue;
        for (auto line : lines(t->text)) {
            line = trim(line);
            if (line.empty())
                continue;
            // Lengths are counted in characters, not bytes, so the cut cannot split one. A line of
            // 60 is kept whole, and one of 61 becomes its first 60 with an ellipsis.
            auto chars = characters(line);
            if (chars.size() <= 60)
                return std::string(line);
            return std::string(trim_end(utf8(std::u32string_view(chars).substr(0, 60)))) + "…";
        }
    }
    return "Prompt " + std::to_string(number);
}

// Counts chapters from 0. An index past the end is refused before the scroll target is touched.
base::Expected<std::string> ViewModel::jump_chapter(std::size_t index)
{
    if (index >= m_chapters.size())
        return refuse("no chapter " + std::to_string(index), base::ErrorKind::not_found);
    m_scroll.message_id = m_chapters[index].message_id;
    return m_chapters[index].message_id;
}

// Returns one list of items for each message, at the same index. Tool calls gather into runs, and
// a run may go on into later assistant messages, whose own lists then lose those steps. A message
// with read and grep, followed by one with edit, gives one run of three steps in the first and an
// empty list in the second.
std::vector<std::vector<Item>> group_transcript(std::vector<Message> const& messages, bool show_reasoning)
{
    std::vector<std::vector<Item>> out(messages.size());
    // The open run: where a run of steps of an earlier message lies, to be extended.
    // (A plain flag: g++ 12 warns falsely on an optional pair here.)
    bool open = false;
    // These two have a meaning only while open is true.
    std::size_t open_message = 0, open_item = 0;
    for (std::size_t mi = 0; mi < messages.size(); ++mi) {
        auto const& m = messages[mi];
        if (m.role != "assistant") {
            open = false;
            continue;
        }
        auto& items = out[mi];
        StepRun pending;
        // Ends the run being gathered, if it has steps, and leaves pending empty for the next one.
        // It must be called before another item is added, or the run would land after that item.
        auto close = [&] {
            if (!pending.steps.empty())
                items.push_back(std::exchange(pending, {}));
        };
        for (std::size_t pi = 0; pi < m.parts.size(); ++pi) {
            auto const& p = m.parts[pi];
            if (auto const* tool = p.as<ToolPart>()) {
                // Skipped without closing the run, so the calls on either side stay together.
                // Hidden reasoning and parts of unknown kinds are passed over in the same way.
                if (tool->tool == "todoread")
                    continue;
                if (tool->tool == "todowrite") {
                    close();
                    items.push_back(TodoList { pi });
                    continue;
                }
                // A step holds its message's index as well as its part's, because a run can span
                // messages.
                pending.steps.emplace_back(mi, pi);
            } else if (p.as<ReasoningPart>() && !show_reasoning) {
                continue;
            } else if (p.as<OtherPart>()) {
                continue;
            } else {
                close();
                items.push_back(SinglePart { pi });
            }
        }
        close();
        // The open run goes on only when this message starts with tool calls. The run extended
        // lies in an earlier message's list, so erasing from this one leaves the reference valid.
        if (open && !items.empty() && std::holds_alternative<StepRun>(items.front())) {
            auto& run = std::get<StepRun>(out[open_message][open_item]);
            auto& steps = std::get<StepRun>(items.front()).steps;
            run.steps.insert(run.steps.end(), steps.begin(), steps.end());
            items.erase(items.begin());
        }
        // When nothing is left here, the open run stays as it was. A third message can thus still
        // extend a run begun in the first.
        if (!items.empty()) {
            open = std::holds_alternative<StepRun>(items.back());
            open_message = mi;
            open_item = items.size() - 1;
        }
    }
    return out;
}

// Minutes are the largest unit: 3661 seconds give "61m 1s", and 120 give "2m".
std::string format_elapsed(std::uint64_t seconds)
{
    if (seconds < 60)
        return std::to_string(seconds) + "s";
    auto minutes = seconds / 60, rest = seconds % 60;
    return rest == 0 ? std::to_string(minutes) + "m"
                     : std::to_string(minutes) + "m " + std::to_string(rest) + "s";
}

std::string format_relative(double then, double now)
{
    // A time in the future is held to zero and reads as "Just now".
    double span = std::floor(std::max(now - then, 0.0) / 60000.0);
    // Converting a value that is not finite to an integer is undefined, so it becomes 0.
    std::int64_t minutes = std::isfinite(span) ? static_cast<std::int64_t>(span) : 0;
    // Counts the UTC midnights between the two times, not spans of 24 hours.
    double days = std::floor(now / 86400000.0) - std::floor(then / 86400000.0);
    if (minutes <= 0)
        return "Just now";
    // Tested before the days, so half an hour across midnight is still "30m ago", while three
    // hours across it are "Yesterday".
    if (minutes < 60)
        return std::to_string(minutes) + "m ago";
    if (!(days > 0))
        return std::to_string(minutes / 60) + "h ago";
    if (days == 1)
        return "Yesterday";
    return std::to_string(minutes / 1440) + "d ago";
}

}
