// Pending permission requests, questions, plans and todo lists, from full listings
// and from events.

#include <app/model/json_read.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>

namespace model {

namespace {

    // Changes older than this many are dropped; a listing in flight for longer than that
    // many request events is rare, and the next listing settles it.
    constexpr std::size_t log_limit = 512;

    // Keeps one request per id: an older copy is removed and the new one goes to the end, so
    // putting 1 into [1, 2] gives [2, 1].
    template<class R> void put(BySession<std::vector<R>>& map, R request)
    {
        auto& list = map[request.session_id];
        std::erase_if(list, [&](R const& r) { return r.id == request.id; });
        list.push_back(std::move(request));
    }

    template<class R>
    void drop(BySession<std::vector<R>>& map, std::string const& session_id, std::string_view id)
    {
        // Looked up with find, since indexing would create a list for a session that has none. A
        // list emptied here stays in the map.
        if (auto list = map.find(session_id); list != map.end())
            std::erase_if(list->second, [&](R const& r) { return r.id == id; });
    }

}

void Requests::replace_permissions(std::vector<qvx_api::PermissionRequest> const& list)
{
    m_permissions.clear();
    for (auto const& r : list) {
        // A listing may have been made before the request's session was ended; skipping these ids
        // keeps it from bringing them back.
        if (m_ended_ids.contains(r.id))
            continue;
        remember_plan(r);
        m_permissions[r.session_id].push_back(r);
    }
}

void Requests::replace_questions(std::vector<qvx_api::QuestionRequest> const& list)
{
    m_questions.clear();
    for (auto const& q : list)
        if (!m_ended_ids.contains(q.id))
            m_questions[q.session_id].push_back(q);
}

void Requests::log_request_change(RequestChange change)
{
    // Callers pass 0 and the stamp is set here, so the log is in ascending order of stamps.
    change.stamp = ++m_request_stamp;
    m_request_log.push_back(std::move(change));
    // The oldest entries go first: the 513th change pushes out one.
    if (m_request_log.size() > log_limit)
        m_request_log.erase(
            m_request_log.begin(), m_request_log.begin() + (m_request_log.size() - log_limit));
}

// Brings a listing up to date with what happened while it was in flight. With `since` 7, change 8
// that asks and change 9 that drops the same request leave it absent, whatever the listing said.
// It uses put and drop directly, because the logging methods would append to the log while it is
// being walked.
void Requests::replay_request_changes(std::uint64_t since, bool of_questions)
{
    for (auto const& c : m_request_log) {
        if (c.stamp <= since || c.is_question != of_questions || m_ended_ids.contains(c.id))
            continue;
        if (c.permission) {
            remember_plan(*c.permission);
            put(m_permissions, *c.permission);
        } else if (c.question) {
            put(m_questions, *c.question);
        } else if (of_questions) {
            // An entry with neither request in it records a removal, and `of_questions` tells from
            // which list.
            drop(m_questions, c.session_id, c.id);
        } else {
            drop(m_permissions, c.session_id, c.id);
        }
    }
}

void Requests::put_permission(qvx_api::PermissionRequest r)
{
    remember_plan(r);
    // The log takes its copy first, because the next line moves the request away.
    log_request_change({ 0, r.session_id, r.id, r, std::nullopt, false });
    put(m_permissions, std::move(r));
}

void Requests::put_question(qvx_api::QuestionRequest q)
{
    log_request_change({ 0, q.session_id, q.id, std::nullopt, q, true });
    put(m_questions, std::move(q));
}

void Requests::drop_permission(std::string const& session_id, std::string_view request_id)
{
    // Logged even when the request is not in the list: a listing still in flight may contain it,
    // and the replay then takes it out again.
    log_request_change({ 0, session_id, std::string(request_id), std::nullopt, std::nullopt, false });
    drop(m_permissions, session_id, request_id);
}

void Requests::drop_question(std::string const& session_id, std::string_view request_id)
{
    log_request_change({ 0, session_id, std::string(request_id), std::nullopt, std::nullopt, true });
    drop(m_questions, session_id, request_id);
}

void Requests::put_todos(std::string const& session_id, std::vector<qvx_api::Todo> list)
{
    m_session_todos.insert_or_assign(session_id, std::move(list));
}

void Requests::remember_plan(qvx_api::PermissionRequest const& r)
{
    if (!is_plan(r.permission))
        return;
    auto const* plan_text = r.metadata.find("plan");
    // A plan request without a text still overwrites the session's earlier plan, with an empty
    // one, so an old plan is not taken for the new request's.
    m_plans.insert_or_assign(r.session_id,
        plan_text && plan_text->is_string() ? std::string(plan_text->get_string()) : std::string());
}

// The pointer leads into the session's pending list, so it must not be kept across a change to
// that list.
qvx_api::PermissionRequest const* Requests::plan_request(std::string const& session_id) const
{
    auto list = m_permissions.find(session_id);
    if (list == m_permissions.end())
        return nullptr;
    for (auto const& r : list->second)
        if (is_plan(r.permission))
            return &r;
    return nullptr;
}

// Clears what is kept under this session, but not `m_ended_ids`: a late event or listing that
// names an ended request is still turned away.
void Requests::forget_requests(std::string const& session_id)
{
    m_plans.erase(session_id);
    m_permissions.erase(session_id);
    m_questions.erase(session_id);
    m_ended_permissions.erase(session_id);
    m_ended_questions.erase(session_id);
    m_stopping.erase(session_id);
    m_session_todos.erase(session_id);
}

void ViewModel::set_permissions(std::vector<qvx_api::PermissionRequest> const& list)
{
    replace_permissions(list);
    sync_active();
}

void ViewModel::set_questions(std::vector<qvx_api::QuestionRequest> const& list)
{
    replace_questions(list);
    sync_active();
}

void ViewModel::set_permissions(std::vector<qvx_api::PermissionRequest> const& list, std::uint64_t stamp)
{
    set_permissions(list);
    // The stamp has to be the one that stood when the listing was asked for. The replay comes
    // after the replacement, which would otherwise wipe out the newer changes, and the sync is
    // repeated because the first one ran before the replay.
    replay_request_changes(stamp, false);
    sync_active();
}

void ViewModel::set_questions(std::vector<qvx_api::QuestionRequest> const& list, std::uint64_t stamp)
{
    set_questions(list);
    replay_request_changes(stamp, true);
    sync_active();
}

void ViewModel::set_todos(std::string const& session_id, std::vector<qvx_api::Todo> list)
{
    put_todos(session_id, std::move(list));
    sync_active();
}

// True when the event was one of these kinds and was applied; a question or permission that
// already ended gives false and changes nothing.
bool ViewModel::apply_request_event(qvx_api::Event const& event)
{
    namespace types = velquin::types;
    if (auto const* e = std::get_if<types::EventTodoUpdated>(&event)) {
        put_todos(e->properties.session_id, qvx_api::todos_of(e->properties.todos));
    } else if (auto const* e = std::get_if<types::EventQuestionAsked>(&event)) {
        auto q = qvx_api::request_of(e->properties);
        if (m_ended_ids.contains(q.id))
            return false;
        put_question(std::move(q));
    } else if (auto const* e = std::get_if<types::EventPermissionAsked>(&event)) {
        auto r = qvx_api::request_of(e->properties);
        if (m_ended_ids.contains(r.id))
            return false;
        put_permission(std::move(r));
    } else if (auto const* e = std::get_if<types::EventQuestionReplied>(&event)) {
        // The forget methods sync the active session themselves, hence the early returns in these
        // branches.
        forget_question(e->properties.session_id, e->properties.request_id);
        return true;
    } else if (auto const* e = std::get_if<types::EventQuestionRejected>(&event)) {
        forget_question(e->properties.session_id, e->properties.request_id);
        return true;
    } else if (auto const* e = std::get_if<types::EventPermissionReplied>(&event)) {
        forget_permission(e->properties.session_id, e->properties.request_id);
        return true;
    } else {
        return false;
    }
    sync_active();
    return true;
}

void ViewModel::forget_permission(std::string const& session_id, std::string_view request_id)
{
    drop_permission(session_id, request_id);
    sync_active();
}

void ViewModel::forget_question(std::string const& session_id, std::string_view request_id)
{
    drop_question(session_id, request_id);
    sync_active();
}

namespace {

    template<class R>
    void move_ended(BySession<std::vector<R>>& pending, BySession<std::vector<R>>& ended,
        std::string const& session_id, std::set<std::string, std::less<>>& ids)
    {
        auto at = pending.find(session_id);
        if (at == pending.end())
            return;
        for (auto& r : at->second) {
            // The id is noted before the request is moved from, as it may be empty afterwards.
            ids.insert(r.id);
            put(ended, std::move(r));
        }
        pending.erase(at);
    }

}

void ViewModel::end_requests(std::string const& session_id)
{
    // The removals are logged first, while the lists still hold the ids to log.
    if (auto at = m_permissions.find(session_id); at != m_permissions.end())
        for (auto const& r : at->second)
            log_request_change({ 0, session_id, r.id, std::nullopt, std::nullopt, false });
    if (auto at = m_questions.find(session_id); at != m_questions.end())
        for (auto const& q : at->second)
            log_request_change({ 0, session_id, q.id, std::nullopt, std::nullopt, true });
    // What the engine refused on its way to stopping goes with what it still asks.
    if (auto at = m_stopping.find(session_id); at != m_stopping.end()) {
        // Putting by id means that a request both noted at the stop and still pending ends up in
        // the list once.
        for (auto& r : at->second.permissions)
            put(m_permissions, std::move(r));
        for (auto& q : at->second.questions)
            put(m_questions, std::move(q));
        m_stopping.erase(at);
    }
    // Runs after the noted requests are back in the pending lists, so that they are moved along
    // and their ids are marked as ended.
    move_ended(m_permissions, m_ended_permissions, session_id, m_ended_ids);
    move_ended(m_questions, m_ended_questions, session_id, m_ended_ids);
    sync_active();
}

// Copies the pending requests and leaves the lists as they are, since the stop may still fail. If
// request 5 is noted here and a reply then drops it, end_requests puts it back and moves it to the
// ended ones. A second call replaces the first copy.
void ViewModel::note_stopping(std::string const& session_id)
{
    Asked asked;
    if (auto at = m_permissions.find(session_id); at != m_permissions.end())
        asked.permissions = at->second;
    if (auto at = m_questions.find(session_id); at != m_questions.end())
        asked.questions = at->second;
    m_stopping.insert_or_assign(session_id, std::move(asked));
}

void ViewModel::stop_failed(std::string const& session_id)
{
    // Only the copy is discarded; the pending lists kept following the events in the meantime.
    m_stopping.erase(session_id);
}

void ViewModel::drop_ended_requests(std::string const& session_id)
{
    // Added rather than joined with ||, which would skip the second erase whenever the first
    // removed something. The ids stay marked as ended.
    bool had = m_ended_permissions.erase(session_id) + m_ended_questions.erase(session_id) > 0;
    if (had)
        sync_active();
}

qvx_api::PermissionRequest const* ViewModel::pending_plan_request() const
{
    return m_active_session_id ? plan_request(*m_active_session_id) : nullptr;
}

std::optional<PermissionMode> ViewModel::leave_plan()
{
    // A mode that comes with the switch of agent is the answer; without one, the plan mode itself
    // is looked for below.
    if (auto switched = set_agent("build"); switched && *switched)
        return *switched;
    // With no session open, the view model's own mode decides; otherwise the mode recorded for the
    // session does, and a session without a record gives none.
    if (!m_active_session_id)
        return m_mode == PermissionMode::plan ? std::optional(PermissionMode::default_) : std::nullopt;
    auto m = m_session_modes.find(*m_active_session_id);
    if (m != m_session_modes.end() && m->second == PermissionMode::plan)
        return PermissionMode::default_;
    return std::nullopt;
}

}
