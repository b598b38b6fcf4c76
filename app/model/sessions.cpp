// The session rows: built from the engine's records, replaced by a listing, added one
// at a time, and removed; and the session ids that server events carry.

#include <app/model/clock.hpp>
#include <app/model/json_read.hpp>
#include <app/model/sessions.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace model {

// The caller decides `running`, since the record is not asked for it. `pinned` stays false here,
// whatever m_pinned holds.
SessionRow ViewModel::row_of(qvx_api::Session const& s, bool running) const
{
    SessionRow r;
    r.id = s.id;
    r.title = s.title;
    r.running = running;
    r.parent_id = s.parent_id;
    r.updated = s.time.updated;
    // A session with a recorded worktree is listed under the worktree's project, not under the
    // directory the engine reports. With project "/p" and worktree "/p-trees/w", the row's
    // directory is "/p" and its worktree "/p-trees/w".
    if (auto w = m_worktrees.find(s.id); w != m_worktrees.end()) {
        r.directory = w->second.project;
        r.worktree = w->second.directory;
    } else {
        r.directory = s.directory;
    }
    return r;
}

// Replaces all rows by the listing: a session the list lacks loses its row, but its other records
// stay. The first pass takes over modes and reverts, the second builds the rows.
void ViewModel::set_sessions(std::vector<qvx_api::Session> const& list)
{
    // Read before m_sessions is replaced below, as the old rows' running flags are lost with them.
    std::unordered_set<std::string> running;
    for (auto const& r : m_sessions)
        if (r.running)
            running.insert(r.id);
    for (auto const& s : list) {
        // A listing may still carry a session that was removed here. Both passes skip it, so that
        // neither its row nor its mode comes back.
        if (m_removed_ids.contains(s.id))
            continue;
        // A record without a mode sets the default one, overwriting what was held for the session.
        m_session_modes.insert_or_assign(s.id, s.permission_mode.value_or(PermissionMode::default_));
        note_revert(m_reverts, s.id, s.revert);
    }
    // Has to come after the loop, which has just put the engine's modes over those held here.
    reapply_pending_modes();
    std::vector<SessionRow> rows;
    for (auto const& s : list) {
        if (m_removed_ids.contains(s.id))
            continue;
        // A turn whose start was heard while its row was missing from the list still runs.
        auto r = row_of(s, running.contains(s.id) || m_busy_since.contains(s.id));
        // A title given here outlives listings that still carry the old one. With "Parser work"
        // pending, a record titled "Fix the parser" shows as "Parser work"; once the record says
        // "Parser work" too, the entry is dropped and later listings decide the title.
        if (auto pending = m_pending_titles.find(s.id); pending != m_pending_titles.end()) {
            if (pending->second == s.title)
                m_pending_titles.erase(pending);
            else
                r.title = pending->second;
        }
        rows.push_back(std::move(r));
    }
    // The rows are still in the listing's order here. In this file relayout() follows each change
    // of m_sessions, so that the sidebar and rows_version() keep up with the rows.
    m_sessions = std::move(rows);
    relayout();
    sync_active();
}

void ViewModel::insert_session(qvx_api::Session const& s)
{
    // The title is held as pending, so a listing that carries another one for this id does not
    // undo it until the two agree.
    m_pending_titles.insert_or_assign(s.id, s.title);
    m_session_modes.insert_or_assign(s.id, s.permission_mode.value_or(PermissionMode::default_));
    note_revert(m_reverts, s.id, s.revert);
    // An older row of the same id goes first, so the id keeps a single row. Its running flag goes
    // with it, which is why the new row takes the flag from m_busy_since.
    std::erase_if(m_sessions, [&](SessionRow const& r) { return r.id == s.id; });
    auto r = row_of(s, m_busy_since.contains(s.id));
    double now = now_ms();
    // The later of the record's time and now, so a record updated at 0 sorts by the current time.
    // NaN is handled apart because comparisons with it are false: std::max would return a NaN
    // `updated` unchanged, and that is no usable sort key. The result is NaN only when both are.
    r.updated = std::isnan(r.updated) ? now : std::isnan(now) ? r.updated : std::max(r.updated, now);
    m_sessions.push_back(std::move(r));
    relayout();
}

// Every per-session record of a removed session.
void ViewModel::forget_session(std::string const& id)
{
    // This one entry is added while the others are erased: it makes set_sessions() skip the id
    // until keep_session() takes it out.
    m_removed_ids.insert(id);
    m_pending_titles.erase(id);
    forget_choices(id);
    forget_requests(id);
    m_message_infos.erase(id);
    m_busy_since.erase(id);
    m_queued_after.erase(id);
    m_notified.erase(id);
    forget_drafts(id);
    forget_review(id);
    forget_banner(id);
    m_reverts.erase(id);
}

// The removed session was the active one: the next top-level row becomes active, else the first.
std::optional<std::string> ViewModel::leave_removed()
{
    m_transcript.clear();
    m_transcript_revision = next_revision();
    sync_chapters();
    std::optional<std::string> next;
    // remove_session() has already erased the row, so the search cannot find the removed session
    // again. With rows k, c, w, a, where k has a parent, the choice is c; a child row is taken
    // only when no top-level row is left.
    auto top = std::find_if(
        m_sessions.begin(), m_sessions.end(), [](SessionRow const& r) { return !r.parent_id; });
    if (top != m_sessions.end())
        next = top->id;
    else if (!m_sessions.empty())
        next = m_sessions.front().id;
    // The removed session's text and attachments are dropped and the active id reset before the
    // switch, so that they do not become a draft of a session that is gone.
    m_composer.take_text();
    m_composer.attachments.clear();
    m_active_session_id.reset();
    // The switch goes out from no session; what was typed with none active is kept.
    auto draft = std::exchange(m_no_session_draft, {});
    auto draft_files = std::exchange(m_no_session_attachments, {});
    switch_session(next);
    // With a next session, the text typed while none was active goes back to its own place and
    // waits there. Without one, that state is what shows now, so the text goes into the composer.
    if (next) {
        m_no_session_draft = std::move(draft);
        m_no_session_attachments = std::move(draft_files);
    } else {
        m_composer.replace_text(std::move(draft));
        m_composer.attachments = std::move(draft_files);
    }
    sync_active();
    return next;
}

// Removes the session's records, its side view, its row and its places among pins and groups, and
// only then looks for a new active session. `id` is read up to the last comparison, so it must not
// refer to a string these steps erase, such as a row's own id.
RemoveOutcome ViewModel::remove_session(std::string const& id)
{
    forget_session(id);
    // The side view showed the removed session: it is closed and its transcript emptied.
    if (m_split.side_id == id) {
        m_split.side_id.reset();
        m_split.docked = false;
        m_split.transcript.clear();
        sync_split();
    }
    std::erase_if(m_sessions, [&](SessionRow const& r) { return r.id == id; });
    std::erase(m_pinned, id);
    // A group left without sessions stays in the list.
    for (auto& g : m_groups)
        std::erase(g.session_ids, id);
    relayout();
    // No active session also counts as unchanged. Otherwise the outcome holds the next id, or an
    // empty optional when no row is left.
    if (m_active_session_id != id)
        return ActiveUnchanged {};
    return leave_removed();
}

std::vector<qvx_api::Session> merge_sessions(std::vector<std::vector<qvx_api::Session>> const& lists)
{
    // The order of the lists, and the order within each, is kept. Lists of a, b and of a, c give
    // a, b, c, with a's record from the first list.
    std::vector<qvx_api::Session> out;
    std::unordered_set<std::string> seen;
    for (auto const& list : lists)
        for (auto const& s : list)
            if (seen.insert(s.id).second)
                out.push_back(s);
    return out;
}

namespace {

    // The same of an event the SDK could not read, from its JSON.
    std::optional<std::string_view> unknown_session_id(base::json::Value const& event)
    {
        // Tries the same places in the same order as typed_session_id(), so an event names the
        // same session whether the SDK could read it or not.
        auto const* properties = member(event, "properties");
        if (!properties)
            return std::nullopt;
        if (auto id = string_of(member(*properties, "sessionID")))
            return id;
        auto const* info = member(*properties, "info");
        // `info` may be missing while `part` is there, so its absence must not end the search.
        if (auto id = info ? string_of(member(*info, "sessionID")) : std::nullopt)
            return id;
        if (auto const* part = member(*properties, "part"))
            if (auto id = string_of(member(*part, "sessionID")))
                return id;
        // Last, because an info's own id is the session's only when the info is a session record;
        // in a message it is the message's.
        return info ? string_of(member(*info, "id")) : std::nullopt;
    }

    // The field's type picks the branch when compiled: an optional text, a plain text, or no such
    // field, which gives nothing instead of an error. The view points into `record`, which has to
    // outlive it.
    template<class T> std::optional<std::string_view> own_session(T const& record)
    {
        if constexpr (requires { record.session_id.has_value(); }) {
            if (record.session_id)
                return *record.session_id;
            return std::nullopt;
        } else if constexpr (requires { std::string_view(record.session_id); }) {
            return record.session_id;
        } else {
            return std::nullopt;
        }
    }

    template<class T> std::optional<std::string_view> own_id(T const& record)
    {
        if constexpr (requires { std::string_view(record.id); })
            return record.id;
        else
            return std::nullopt;
    }

    // An info record's session, and its own id; a message is one of its kinds.
    template<class T>
    std::pair<std::optional<std::string_view>, std::optional<std::string_view>> info_ids(T const& info)
    {
        // A message the SDK refused is read from its raw JSON, under the JSON's own spelling of
        // the keys.
        if constexpr (std::is_same_v<T, velquin::types::Message>) {
            if (auto const* unknown = std::get_if<base::json::Unknown>(&info))
                return { string_of(member(unknown->raw, "sessionID")),
                    string_of(member(unknown->raw, "id")) };
            return std::visit(
                []<class M>(M const& m)
                    -> std::pair<std::optional<std::string_view>, std::optional<std::string_view>> {
                    // Handled above, but std::visit needs the lambda to compile for each
                    // alternative, and Unknown has no such fields.
                    if constexpr (std::is_same_v<M, base::json::Unknown>)
                        return {};
                    else
                        return { m.session_id, m.id };
                },
                static_cast<velquin::types::Message::variant const&>(info));
        } else {
            return { own_session(info), own_id(info) };
        }
    }

    // A view into the event: for a part the SDK refused, the session its JSON names, as for a
    // refused info above.
    std::optional<std::string_view> part_session_id(velquin::types::Part const& part)
    {
        // Each part type the SDK can read must have a session_id, or this does not compile.
        return std::visit(
            []<class P>(P const& p) -> std::optional<std::string_view> {
                if constexpr (std::is_same_v<P, base::json::Unknown>)
                    return string_of(member(p.raw, "sessionID"));
                else
                    return p.session_id;
            },
            static_cast<velquin::types::Part::variant const&>(part));
    }

    template<class E> std::optional<std::string_view> typed_session_id(E const& event)
    {
        // An event type without properties has no place for an id.
        if constexpr (!requires { event.properties; }) {
            return std::nullopt;
        } else {
            auto const& p = event.properties;
            if (auto id = own_session(p))
                return id;
            // Kept outside the block below, as the info's own id is returned only after the part
            // has been tried.
            std::pair<std::optional<std::string_view>, std::optional<std::string_view>> info;
            if constexpr (requires { p.info; }) {
                info = info_ids(p.info);
                if (info.first)
                    return info.first;
            }
            if constexpr (requires { p.part; })
                if (auto id = part_session_id(p.part))
                    return id;
            return info.second;
        }
    }

}

std::optional<std::string_view> event_session_id(qvx_api::Event const& event)
{
    // The helpers look for fields, not for event types, so a new event type with the usual fields
    // needs no case here.
    return std::visit(
        []<class E>(E const& e) -> std::optional<std::string_view> {
            if constexpr (std::is_same_v<E, base::json::Unknown>)
                return unknown_session_id(e.raw);
            else
                return typed_session_id(e);
        },
        static_cast<qvx_api::Event::variant const&>(event));
}

std::optional<std::string_view> status_word(velquin::types::SessionStatus const& status)
{
    if (std::holds_alternative<velquin::types::SessionStatusIdle>(status))
        return "idle";
    if (std::holds_alternative<velquin::types::SessionStatusBusy>(status))
        return "busy";
    if (std::holds_alternative<velquin::types::SessionStatusRetry>(status))
        return "retry";
    // The three known kinds are ruled out above, so std::get finds Unknown here; a further
    // alternative in the variant would make it throw. The view then points into `status`, while
    // the words above are literals.
    return string_of(member(std::get<base::json::Unknown>(status).raw, "type"));
}

std::optional<std::string> idle_session_id(qvx_api::Event const& event)
{
    // Stays empty when the event is neither kind, and an event with an empty session id ends the
    // same way. The result is a copy, so it may outlive the event.
    std::string_view id;
    if (auto const* idle = std::get_if<velquin::types::EventSessionIdle>(&event))
        id = idle->properties.session_id;
    else if (auto const* s = std::get_if<velquin::types::EventSessionStatus>(&event);
             s && status_word(s->properties.status) == "idle")
        id = s->properties.session_id;
    if (id.empty())
        return std::nullopt;
    return std::string(id);
}

std::optional<std::string> deleted_session_id(qvx_api::Event const& event)
{
    // Only an event the SDK read in full counts. One whose record it refused gives nothing here,
    // though event_session_id() may still find an id in its JSON.
    if (auto const* e = std::get_if<velquin::types::EventSessionDeleted>(&event))
        return e->properties.info.id;
    return std::nullopt;
}

std::optional<std::string> archived_session_id(qvx_api::Event const& event)
{
    // An update of a session whose record has no archived time gives nothing, so ordinary updates
    // pass through.
    if (auto const* e = std::get_if<velquin::types::EventSessionUpdated>(&event);
        e && e->properties.info.time.archived)
        return e->properties.info.id;
    return std::nullopt;
}

}
