// Streamed parts merged into the transcript in place, what is read of a part of any kind,
// and the test that decides which parts held during a transcript load are applied again.

#include <app/model/clock.hpp>
#include <app/model/coalesced.hpp>
#include <app/model/viewmodel.hpp>

#include <sdk/types/event.hpp>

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

PartKeys::PartKeys(velquin::types::Part const& part)
{
    namespace types = velquin::types;
    if (auto const* unknown = std::get_if<base::json::Unknown>(&part)) {
        m_refused = types::head_of(*unknown);
        if (!m_refused)
            return;
        id = m_refused->id;
        // A view of the head's own string: value_or would give a temporary copy.
        if (m_refused->message_id)
            message_id = *m_refused->message_id;
        session_id = m_refused->session_id;
        has_text = m_refused->text.has_value();
        text = m_refused->text;
        if (m_refused->time)
            start = m_refused->time->start;
        return;
    }
    std::visit(
        [&]<class P>(P const& p) {
            if constexpr (!std::is_same_v<P, base::json::Unknown>) {
                id = p.id;
                message_id = p.message_id;
                session_id = p.session_id;
                if constexpr (std::is_same_v<P, types::TextPart>) {
                    has_text = true;
                    text = p.text;
                    if (p.time)
                        start = p.time->start;
                } else if constexpr (std::is_same_v<P, types::ReasoningPart>) {
                    has_text = true;
                    text = p.text;
                    start = p.time.start;
                }
            }
        },
        static_cast<types::Part::variant const&>(part));
}

namespace {

    // The part read once: a streamed reply brings it many times a second.
    bool apply_part_with(std::vector<Message>& messages, velquin::types::Part const& part_value,
        PartKeys const& keys, std::optional<std::string_view> delta,
        std::vector<qvx_api::MessageInfo> const* infos);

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

bool apply_part(std::vector<Message>& messages, velquin::types::Part const& part_value,
    std::optional<std::string_view> delta, std::vector<qvx_api::MessageInfo> const* infos)
{
    return apply_part_with(messages, part_value, PartKeys(part_value), delta, infos);
}

namespace {

    bool apply_part_with(std::vector<Message>& messages, velquin::types::Part const& part_value,
        PartKeys const& keys, std::optional<std::string_view> delta,
        std::vector<qvx_api::MessageInfo> const* infos)
    {
        if (!keys.id || keys.message_id.empty())
            return false;
        auto fresh = part(part_value);
        if (!fresh)
            return false;
        auto message_id = keys.message_id;
        // From the end: the message being streamed is nearly always the last one.
        auto r = std::find_if(
            messages.rbegin(), messages.rend(), [&](Message const& x) { return x.id == message_id; });
        auto m = r == messages.rend() ? messages.end() : std::prev(r.base());
        if (m == messages.end()) {
            if (!infos)
                return false;
            auto info = std::find_if(
                infos->begin(), infos->end(), [&](auto const& i) { return i.id == message_id; });
            if (info == infos->end() || info->role.empty())
                return false;
            Message made;
            made.id = std::string(message_id);
            made.role = info->role;
            made.created = keys.start.value_or(now_ms());
            auto at = std::lower_bound(messages.begin(), messages.end(), made.id,
                [](Message const& x, std::string const& id) { return x.id < id; });
            m = messages.insert(at, std::move(made));
        }
        auto id = std::string(*keys.id);
        auto stored = std::find(m->part_ids.begin(), m->part_ids.end(), id);
        if (stored == m->part_ids.end()) {
            // The first streamed chunk may come as a delta alone: it is the part's text.
            if (delta && !keys.has_text)
                if (auto* text = const_cast<std::string*>(fresh->text()))
                    *text = std::string(*delta);
            auto at = position_for(m->part_ids, id);
            m->part_ids.insert(m->part_ids.begin() + static_cast<std::ptrdiff_t>(at), std::move(id));
            m->parts.insert(m->parts.begin() + static_cast<std::ptrdiff_t>(at), std::move(*fresh));
            return true;
        }
        auto& old = m->parts[static_cast<std::size_t>(stored - m->part_ids.begin())];
        if (delta && !keys.has_text) {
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

}

bool part_is_newer(std::vector<Message> const& messages, velquin::types::Part const& part_value)
{
    PartKeys const keys(part_value);
    auto part_id = keys.id.value_or("");
    auto m = std::find_if(
        messages.begin(), messages.end(), [&](Message const& x) { return x.id == keys.message_id; });
    if (m == messages.end() || m->parts.empty())
        return true;
    auto stored = std::find(m->part_ids.begin(), m->part_ids.end(), part_id);
    if (stored == m->part_ids.end())
        return true;
    auto const& kept = m->parts[static_cast<std::size_t>(stored - m->part_ids.begin())];
    auto const* old = kept.text();
    // A call or a file comes whole in each event, never as a delta: the held copies land in order,
    // and the last is as new as the loaded copy, or older only while the newer event is on its way.
    // A call the loaded copy shows further along keeps that state meanwhile.
    if (!old && !keys.has_text) {
        auto const* call = kept.as<ToolPart>();
        if (!call)
            return true;
        auto fresh = part(part_value);
        auto const* now = fresh ? fresh->as<ToolPart>() : nullptr;
        return !now || call_stage(now->status) >= call_stage(call->status);
    }
    return keys.text && old && old->size() < keys.text->size();
}

void ViewModel::apply_held_parts(std::span<qvx_api::Event const> held)
{
    // Judged first: a part that only the held events bring gets all of them, not the first alone.
    std::vector<bool> newer;
    newer.reserve(held.size());
    for (auto const& event : held) {
        auto const* e = std::get_if<velquin::types::EventMessagePartUpdated>(&event);
        newer.push_back(e && part_is_newer(m_transcript, e->properties.part));
    }
    for (std::size_t i = 0; i < held.size(); ++i)
        if (newer[i])
            apply_part_event(held[i]);
}

bool ViewModel::apply_part_event(qvx_api::Event const& event)
{
    auto const* e = std::get_if<velquin::types::EventMessagePartUpdated>(&event);
    if (!e || !m_active_session_id)
        return false;
    auto const& p = e->properties.part;
    PartKeys const keys(p);
    if (keys.session_id.value_or("") != *m_active_session_id)
        return false;
    if (m_reverts.contains(*m_active_session_id))
        return false;
    std::optional<std::string_view> delta;
    if (e->properties.delta)
        delta = *e->properties.delta;
    auto infos = m_message_infos.find(*m_active_session_id);
    auto before = m_transcript.size();
    m_transcript_revision = next_revision();
    if (!apply_part_with(
            m_transcript, p, keys, delta, infos == m_message_infos.end() ? nullptr : &infos->second))
        return false;
    auto message_id = keys.message_id;
    auto owner = std::find_if(
        m_transcript.rbegin(), m_transcript.rend(), [&](Message const& m) { return m.id == message_id; });
    bool of_prompt = owner != m_transcript.rend() && owner->role == "user";
    // Every other change of the transcript re-syncs the chapters, so the count of
    // prompts can only differ from them when this part made a message.
    if (of_prompt)
        sync_chapters();
    else if (m_transcript.size() != before) {
        auto prompts = static_cast<std::size_t>(std::count_if(
            m_transcript.begin(), m_transcript.end(), [](Message const& m) { return m.role == "user"; }));
        if (prompts != m_chapters.size())
            sync_chapters();
    }
    return true;
}

}
