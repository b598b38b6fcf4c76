// Streamed parts merged into the transcript in place, and the test that decides
// which parts held during a transcript load are applied again.

#include <app/model/json_read.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>

namespace model {

namespace {

    // How far a call has gone: waiting, running, then ended (completed or failed).
    int call_stage(std::string_view status)
    {
        return status == "pending" ? 0 : status == "running" ? 1 : 2;
    }

    // Byte-wise, a proper prefix first: std::string's own order.
    std::size_t position_for(std::vector<std::string> const& ids, std::string const& id)
    {
        return static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
    }

}

Coalesced::Done Coalesced::done(std::string_view id)
{
    if (session_id != id)
        return {};
    Done d { true, again };
    session_id.reset();
    again = false;
    return d;
}

bool apply_part(std::vector<Message>& messages, base::json::Value const& part_value,
    std::optional<std::string_view> delta, std::vector<qvx_api::MessageInfo> const* infos)
{
    auto part_id = string_of(member(part_value, "id"));
    auto message_id = text_of(member(part_value, "messageID"));
    if (!part_id || message_id.empty())
        return false;
    auto fresh = part(part_value);
    if (!fresh)
        return false;
    // From the end: the message being streamed is nearly always the last one.
    auto r = std::find_if(
        messages.rbegin(), messages.rend(), [&](Message const& x) { return x.id == message_id; });
    auto m = r == messages.rend() ? messages.end() : std::prev(r.base());
    if (m == messages.end()) {
        if (!infos)
            return false;
        auto info
            = std::find_if(infos->begin(), infos->end(), [&](auto const& i) { return i.id == message_id; });
        if (info == infos->end() || info->role.empty())
            return false;
        Message made;
        made.id = std::string(message_id);
        made.role = info->role;
        made.created = base::json::number_of(pointer(part_value, "/time/start")).value_or(now_ms());
        auto at = std::lower_bound(messages.begin(), messages.end(), made.id,
            [](Message const& x, std::string const& id) { return x.id < id; });
        m = messages.insert(at, std::move(made));
    }
    auto id = std::string(*part_id);
    auto stored = std::find(m->part_ids.begin(), m->part_ids.end(), id);
    if (stored == m->part_ids.end()) {
        // The first streamed chunk may come as a delta alone: it is the part's text.
        if (delta && !member(part_value, "text"))
            if (auto* text = const_cast<std::string*>(fresh->text()))
                *text = std::string(*delta);
        auto at = position_for(m->part_ids, id);
        m->part_ids.insert(m->part_ids.begin() + static_cast<std::ptrdiff_t>(at), std::move(id));
        m->parts.insert(m->parts.begin() + static_cast<std::ptrdiff_t>(at), std::move(*fresh));
        return true;
    }
    auto& old = m->parts[static_cast<std::size_t>(stored - m->part_ids.begin())];
    if (delta && !member(part_value, "text")) {
        auto const* before = old.text();
        auto* after = const_cast<std::string*>(fresh->text());
        if (before && after) {
            // Take the stored text over instead of copying it, so a long reply grows
            // by the delta alone.
            *after = std::move(*const_cast<std::string*>(before));
            *after += *delta;
        }
    }
    if (auto const* was = old.as<FilePart>())
        if (auto* now = fresh->as<FilePart>(); now && now->url == was->url)
            now->look = was->look;
    old = std::move(*fresh);
    return true;
}

bool part_is_newer(std::vector<Message> const& messages, base::json::Value const& part_value)
{
    auto message_id = text_of(member(part_value, "messageID"));
    auto part_id = text_of(member(part_value, "id"));
    auto m = std::find_if(
        messages.begin(), messages.end(), [&](Message const& x) { return x.id == message_id; });
    if (m == messages.end() || m->parts.empty())
        return true;
    auto stored = std::find(m->part_ids.begin(), m->part_ids.end(), part_id);
    if (stored == m->part_ids.end())
        return true;
    auto const& kept = m->parts[static_cast<std::size_t>(stored - m->part_ids.begin())];
    auto text = string_of(member(part_value, "text"));
    auto const* old = kept.text();
    // A call or a file comes whole in each event, never as a delta: the held copies land in order,
    // and the last is as new as the loaded copy, or older only while the newer event is on its way.
    // A call the loaded copy shows further along keeps that state meanwhile.
    if (!old && !member(part_value, "text")) {
        auto const* call = kept.as<ToolPart>();
        return !call || call_stage(text_of(pointer(part_value, "/state/status"))) >= call_stage(call->status);
    }
    return text && old && old->size() < text->size();
}

void ViewModel::apply_held_parts(std::span<base::json::Value const> held)
{
    auto part_of = [](base::json::Value const& event) {
        auto const* part = pointer(event, "/properties/part");
        return part ? part : &event;
    };
    // Judged first: a part that only the held events bring gets all of them, not the first alone.
    std::vector<bool> newer;
    newer.reserve(held.size());
    for (auto const& event : held)
        newer.push_back(part_is_newer(transcript, *part_of(event)));
    for (std::size_t i = 0; i < held.size(); ++i)
        if (newer[i])
            apply_part_event(held[i]);
}

bool ViewModel::apply_part_event(base::json::Value const& event)
{
    if (text_of(member(event, "type")) != "message.part.updated" || !active_session_id)
        return false;
    auto const* p = pointer(event, "/properties/part");
    if (!p || text_of(member(*p, "sessionID")) != *active_session_id)
        return false;
    if (reverts.contains(*active_session_id))
        return false;
    auto delta = string_of(pointer(event, "/properties/delta"));
    auto infos = message_infos.find(*active_session_id);
    auto before = transcript.size();
    if (!apply_part(transcript, *p, delta, infos == message_infos.end() ? nullptr : &infos->second))
        return false;
    auto message_id = text_of(member(*p, "messageID"));
    auto owner = std::find_if(
        transcript.rbegin(), transcript.rend(), [&](Message const& m) { return m.id == message_id; });
    bool of_prompt = owner != transcript.rend() && owner->role == "user";
    // Every other change of the transcript re-syncs the chapters, so the count of
    // prompts can only differ from them when this part made a message.
    if (of_prompt)
        sync_chapters();
    else if (transcript.size() != before) {
        auto prompts = static_cast<std::size_t>(std::count_if(
            transcript.begin(), transcript.end(), [](Message const& m) { return m.role == "user"; }));
        if (prompts != chapters.size())
            sync_chapters();
    }
    return true;
}

}
