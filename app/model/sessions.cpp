// The session rows: built from the engine's records, replaced by a listing, added one
// at a time, and removed; and the session ids that server events carry.

#include <app/model/json_read.hpp>
#include <app/model/sessions.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace model {

SessionRow ViewModel::row_of(qvx_api::Session const& s, bool running) const
{
    SessionRow r;
    r.id = s.id;
    r.title = s.title;
    r.running = running;
    r.parent_id = s.parent_id;
    r.updated = s.time.updated;
    if (auto w = worktrees.find(s.id); w != worktrees.end()) {
        r.directory = w->second.project;
        r.worktree = w->second.directory;
    } else {
        r.directory = s.directory;
    }
    return r;
}

void ViewModel::set_sessions(std::vector<qvx_api::Session> const& list)
{
    std::unordered_set<std::string> running;
    for (auto const& r : sessions)
        if (r.running)
            running.insert(r.id);
    for (auto const& s : list) {
        if (removed_ids.contains(s.id))
            continue;
        session_modes.insert_or_assign(s.id, s.permission_mode.value_or(PermissionMode::default_));
        note_revert(reverts, s.id, s.revert);
    }
    reapply_pending_modes();
    std::vector<SessionRow> rows;
    for (auto const& s : list) {
        if (removed_ids.contains(s.id))
            continue;
        // A turn whose start was heard while its row was missing from the list still runs.
        auto r = row_of(s, running.contains(s.id) || busy_since.contains(s.id));
        if (auto pending = pending_titles.find(s.id); pending != pending_titles.end()) {
            if (pending->second == s.title)
                pending_titles.erase(pending);
            else
                r.title = pending->second;
        }
        rows.push_back(std::move(r));
    }
    sessions = std::move(rows);
    relayout();
    sync_active();
}

void ViewModel::insert_session(qvx_api::Session const& s)
{
    pending_titles.insert_or_assign(s.id, s.title);
    session_modes.insert_or_assign(s.id, s.permission_mode.value_or(PermissionMode::default_));
    note_revert(reverts, s.id, s.revert);
    std::erase_if(sessions, [&](SessionRow const& r) { return r.id == s.id; });
    auto r = row_of(s, busy_since.contains(s.id));
    double now = now_ms();
    r.updated = std::isnan(r.updated) ? now : std::isnan(now) ? r.updated : std::max(r.updated, now);
    sessions.push_back(std::move(r));
    relayout();
}

RemoveOutcome ViewModel::remove_session(std::string const& id)
{
    removed_ids.insert(id);
    pending_titles.erase(id);
    session_modes.erase(id);
    pending_modes.erase(id);
    chosen_models.erase(id);
    chosen_agents.erase(id);
    modes_before_plan.erase(id);
    plans.erase(id);
    permissions.erase(id);
    questions.erase(id);
    session_todos.erase(id);
    message_infos.erase(id);
    busy_since.erase(id);
    queued_after.erase(id);
    notified.erase(id);
    drafts.erase(id);
    draft_attachments.erase(id);
    review_comments.erase(id);
    banners.erase(id);
    reverts.erase(id);
    if (split.side_id == id) {
        split.side_id.reset();
        split.docked = false;
        split.transcript.clear();
        sync_split();
    }
    std::erase_if(sessions, [&](SessionRow const& r) { return r.id == id; });
    std::erase(pinned, id);
    for (auto& g : groups)
        std::erase(g.session_ids, id);
    relayout();
    if (active_session_id != id)
        return ActiveUnchanged {};
    transcript.clear();
    sync_chapters();
    std::optional<std::string> next;
    auto top
        = std::find_if(sessions.begin(), sessions.end(), [](SessionRow const& r) { return !r.parent_id; });
    if (top != sessions.end())
        next = top->id;
    else if (!sessions.empty())
        next = sessions.front().id;
    composer.text.clear();
    composer.attachments.clear();
    active_session_id.reset();
    // The switch goes out from no session; what was typed with none active is kept.
    auto draft = std::exchange(no_session_draft, {});
    auto draft_files = std::exchange(no_session_attachments, {});
    switch_session(next);
    if (next) {
        no_session_draft = std::move(draft);
        no_session_attachments = std::move(draft_files);
    } else {
        composer.text = std::move(draft);
        composer.attachments = std::move(draft_files);
    }
    sync_active();
    return next;
}

std::vector<qvx_api::Session> merge_sessions(std::vector<std::vector<qvx_api::Session>> const& lists)
{
    std::vector<qvx_api::Session> out;
    std::unordered_set<std::string> seen;
    for (auto const& list : lists)
        for (auto const& s : list)
            if (seen.insert(s.id).second)
                out.push_back(s);
    return out;
}

std::optional<std::string_view> event_session_id(base::json::Value const& event)
{
    auto const* properties = member(event, "properties");
    if (!properties)
        return std::nullopt;
    // Read for every event: "info" is looked up once for its two places.
    if (auto id = string_of(member(*properties, "sessionID")))
        return id;
    auto const* info = member(*properties, "info");
    if (auto id = info ? string_of(member(*info, "sessionID")) : std::nullopt)
        return id;
    if (auto const* part = member(*properties, "part"))
        if (auto id = string_of(member(*part, "sessionID")))
            return id;
    return info ? string_of(member(*info, "id")) : std::nullopt;
}

std::optional<std::string> idle_session_id(base::json::Value const& event)
{
    auto type = text_of(member(event, "type"));
    auto const* properties = member(event, "properties");
    if (!properties)
        return std::nullopt;
    bool idle = type == "session.idle"
        || (type == "session.status" && text_of(pointer(*properties, "/status/type")) == "idle");
    auto id = text_of(member(*properties, "sessionID"));
    if (!idle || id.empty())
        return std::nullopt;
    return std::string(id);
}

std::optional<std::string> deleted_session_id(base::json::Value const& event)
{
    if (text_of(member(event, "type")) != "session.deleted")
        return std::nullopt;
    if (auto id = string_of(pointer(event, "/properties/info/id")))
        return std::string(*id);
    return std::nullopt;
}

}
