// Server events: session status, message metadata, session updates and diff
// staleness. Each operation ignores the types that are not its own.

#include <app/model/clock.hpp>
#include <app/model/sessions.hpp>
#include <app/model/tasks.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>

namespace model {

namespace types = velquin::types;

// Updates the banner, the session's row and the busy clock from one status. A status that yields
// no word counts as not running: the banner stays as it is, but the row stops and the busy time
// goes.
void ViewModel::apply_status_event(qvx_api::Event const& event)
{
    auto const* e = std::get_if<types::EventSessionStatus>(&event);
    if (!e)
        return;
    auto const& id = e->properties.session_id;
    auto const& status = e->properties.status;
    auto word = status_word(status);
    bool running = word && *word != "idle";
    // A retry can come typed or as unread JSON whose word is still "retry". Both replace the
    // session's banner, whatever kind it was, and both leave the session running, since only
    // "idle" or no word stops it.
    if (auto const* retry = std::get_if<types::SessionStatusRetry>(&status))
        m_banners.insert_or_assign(id, Banner::retry(*retry, now_ms()));
    else if (auto const* unknown = std::get_if<base::json::Unknown>(&status); unknown && word == "retry")
        m_banners.insert_or_assign(id, Banner::retry(unknown->raw, now_ms()));
    else if (word == "idle") {
        // Going idle ends a retry banner but keeps an error banner, which therefore outlasts the
        // turn that failed.
        if (auto b = m_banners.find(id); b != m_banners.end() && b->second.kind != BannerKind::error)
            m_banners.erase(b);
    }
    sync_banner();
    if (auto* r = edit_row(id))
        r->running = running;
    if (running) {
        // try_emplace keeps the first time: busy at 1000 and a retry at 4000 still count from
        // 1000.
        m_busy_since.try_emplace(id, now_ms());
        // The next turn: the cards the last one left ended go.
        drop_ended_requests(id);
    } else {
        m_busy_since.erase(id);
        m_queued_after.erase(id);
    }
}

// Replaces the info with the same id or appends it. The result tells whether the usage changed,
// not whether a message was stored.
bool ViewModel::apply_message_event(qvx_api::Event const& event)
{
    auto const* e = std::get_if<types::EventMessageUpdated>(&event);
    if (!e)
        return false;
    auto read = qvx_api::message_info_of(e->properties.info);
    if (!read)
        return false;
    auto& list = m_message_infos[read->session_id];
    auto same = std::find_if(list.begin(), list.end(), [&](auto const& i) { return i.id == read->id; });
    if (same != list.end())
        *same = std::move(*read);
    else
        list.push_back(std::move(*read));
    // The usage is copied before sync_active, which may recompute it from the infos just stored.
    auto before = m_usage;
    sync_active();
    return m_usage != before;
}

bool ViewModel::apply_session_updated(qvx_api::Event const& event)
{
    auto const* e = std::get_if<types::EventSessionUpdated>(&event);
    if (!e)
        return false;
    auto session = qvx_api::session_of(e->properties.info);
    // A late update for a removed session stops here, before its revert or mode could be recorded
    // again.
    if (m_removed_ids.contains(session.id))
        return false;
    note_revert(m_reverts, session.id, session.revert);
    m_session_modes.insert_or_assign(session.id, session.permission_mode.value_or(PermissionMode::default_));
    // Must follow the line above: the server's mode has just overwritten the stored one, and modes
    // still pending are laid over it again.
    reapply_pending_modes();
    if (auto* old = edit_row(session.id)) {
        auto fresh = row_of(session, old->running);
        // A pending title stays on the row until the server reports the same one. With "B"
        // pending, an update saying "A" still shows "B"; one saying "B" drops the pending entry.
        if (auto pending = m_pending_titles.find(session.id); pending != m_pending_titles.end()) {
            if (pending->second == session.title)
                m_pending_titles.erase(pending);
            else
                fresh.title = pending->second;
        }
        *old = std::move(fresh);
        relayout();
    }
    sync_active();
    return true;
}

void ViewModel::apply_diff_event(qvx_api::Event const& event)
{
    std::string id;
    // A file edit is counted against the active session; the other two kinds of event give their
    // own session id.
    if (std::holds_alternative<types::EventFileEdited>(event))
        id = active_key();
    else if (auto const* d = std::get_if<types::EventSessionDiff>(&event))
        id = d->properties.session_id;
    else if (auto idle = idle_session_id(event))
        id = std::move(*idle);
    if (!id.empty())
        m_stale_diffs.insert(std::move(id));
}

namespace {

    // The time comes as a callable so that the streamed-part path returns without reading the
    // clock, and both overloads of apply_event_records can share this body.
    template<typename Clock>
    std::optional<notify::Notification> apply_records(ViewModel& vm, qvx_api::Event const& event, Clock now)
    {
        // A streamed part, the event that comes by far most often, can only end a retry banner that
        // is up: the other records each look for types of their own.
        if (std::holds_alternative<types::EventMessagePartUpdated>(event)) {
            if (!vm.banners().empty())
                vm.apply_banner_event(event);
            vm.sync_tasks();
            return std::nullopt;
        }
        // The notification is made first, so it sees the state as it was before this event changed
        // the other records.
        auto note = vm.apply_notify_event(event, now());
        vm.apply_status_event(event);
        vm.apply_banner_event(event);
        vm.apply_request_event(event);
        vm.apply_session_updated(event);
        vm.apply_message_event(event);
        vm.apply_diff_event(event);
        vm.apply_tasks_event(event);
        vm.sync_tasks();
        return note;
    }

}

void ViewModel::apply_tasks_event(qvx_api::Event const& event)
{
    tasks::apply_event(m_all_tasks, event);
}

// The streamed-part path without its unconditional sync: tasks are synced only when a banner was
// up and the event changed it.
void ViewModel::apply_following_part_records(qvx_api::Event const& event)
{
    if (!m_banners.empty() && apply_banner_event(event))
        sync_tasks();
}

std::optional<notify::Notification> ViewModel::apply_event_records(
    qvx_api::Event const& event, std::uint64_t now)
{
    return apply_records(*this, event, [now] { return now; });
}

std::optional<notify::Notification> ViewModel::apply_event_records(
    qvx_api::Event const& event, std::uint64_t (*now)())
{
    return apply_records(*this, event, now);
}

}
