// The active session: the copies shown for it, switching, following its project,
// running marks, queued prompts, revert markers and its background tasks.

#include <app/model/clock.hpp>
#include <app/model/folders.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace model {

namespace {

    // Used when no provider list is there or when the list gives no limit for the model.
    constexpr std::uint64_t default_context_limit = 200000;

    std::uint64_t total_of(qvx_api::MessageInfo const& info)
    {
        auto const& t = info.tokens;
        double sum = t.input + t.output + t.reasoning + t.cache.read + t.cache.write;
        // Written as a negation so that NaN, which fails every comparison, also gives 0.
        if (!(sum > 0))
            return 0;
        double rounded = std::round(sum);
        // As a double this constant rounds up to 2 to the 64th, the first value that does not fit.
        // Converting it or anything larger would be undefined, so the result is capped.
        if (rounded >= 18446744073709551615.0)
            return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(rounded);
    }

    template<class Map> auto const* find_in(Map const& map, std::string const& key)
    {
        // The pointer leads into the map, so it must not be used after that entry is erased.
        auto found = map.find(key);
        return found == map.end() ? nullptr : &found->second;
    }

    // The plan a plan request asks to have approved.
    Text plan_of(qvx_api::PermissionRequest const& request)
    {
        // A missing plan, or one that is not a string, gives an empty text rather than no plan, so
        // the request still shows as one.
        auto const* text = request.metadata.find("plan");
        return Text { text && text->is_string() ? std::string(text->get_string()) : std::string() };
    }

    // What the session's ended turn asked: its last permission, plan and question.
    void ended_of(Pending& out, std::vector<qvx_api::PermissionRequest> const* permissions,
        std::vector<qvx_api::QuestionRequest> const* questions)
    {
        out.ended_permission.reset();
        out.ended_plan.reset();
        if (permissions)
            for (auto const& r : *permissions) {
                // Later requests overwrite earlier ones, so the last permission and the last plan
                // remain, each kept apart from the other.
                if (!Requests::is_plan(r.permission))
                    out.ended_permission = r;
                else
                    out.ended_plan = plan_of(r);
            }
        out.ended_question.reset();
        if (questions && !questions->empty())
            out.ended_question = questions->back();
    }

    // The longest project that holds the folder; the later one among equals.
    Project const* project_holding(std::vector<Project> const& projects, std::string_view dir)
    {
        // With projects /a and /a/b, the folder /a/b/c belongs to /a/b. The result points into the
        // given vector and is null when no project holds the folder.
        Project const* best = nullptr;
        for (auto const& p : projects)
            if (path_within(dir, p.path) && (!best || p.path.size() >= best->path.size()))
                best = &p;
        return best;
    }

}

// Rebuilds what is shown for the active session from the maps kept by session id. Each copy is
// reset or replaced even when the map has no entry, so nothing of the session shown before
// remains. The result tells only whether the task list changed, not the other copies.
bool ViewModel::sync_active()
{
    auto const& key = active_key();
    m_pending.permission.reset();
    if (auto const* list = find_in(m_permissions, key))
        for (auto const& r : *list)
            if (!is_plan(r.permission)) {
                // Takes the first request that is not a plan; plan requests are shown through
                // m_pending.plan instead.
                m_pending.permission = r;
                break;
            }
    m_pending.question.reset();
    if (auto const* list = find_in(m_questions, key); list && !list->empty())
        m_pending.question = list->front();
    ended_of(m_pending, find_in(m_ended_permissions, key), find_in(m_ended_questions, key));
    m_pending.plan.reset();
    if (auto const* request = pending_plan_request())
        m_pending.plan = plan_of(*request);
    m_plan.reset();
    if (auto const* p = find_in(m_plans, key))
        m_plan = Text { *p };
    m_settings.agent = active_agent();
    auto const* t = find_in(m_session_todos, key);
    m_todos = t ? *t : std::vector<qvx_api::Todo> {};
    auto const* d = find_in(m_diffs, key);
    m_diff.files = d ? *d : std::vector<diff::DiffFile> {};
    auto const* c = find_in(m_review_comments, key);
    m_diff.comments = c ? *c : std::vector<ReviewComment> {};
    m_settings.permission_mode = active_mode();

    m_usage = { 0, default_context_limit, 0 };
    if (auto const* infos = find_in(m_message_infos, key); infos && !infos->empty()) {
        qvx_api::MessageInfo const* source = nullptr;
        // The newest assistant message with a non-zero total gives the context size. With totals
        // 1200 and then 0, the 0 is passed over and 1200 is shown.
        for (auto i = infos->rbegin(); i != infos->rend() && !source; ++i)
            if (i->role == "assistant" && total_of(*i) != 0) {
                source = &*i;
                m_usage.context_tokens = total_of(*i);
            }
        // Runs only when no assistant message has tokens yet; the newest one then serves just to
        // find the model's limit.
        for (auto i = infos->rbegin(); i != infos->rend() && !source; ++i)
            if (i->role == "assistant")
                source = &*i;
        if (source && m_provider_list)
            m_usage.context_limit = m_provider_list->context_limit(source->provider_id, source->model_id)
                                        .value_or(default_context_limit);
        // Unlike the context size, the cost adds up over all assistant messages of the session.
        for (auto const& info : *infos)
            if (info.role == "assistant")
                m_usage.session_cost += info.cost;
    }
    sync_banner();
    m_settings.model = active_model();
    return sync_tasks();
}

void ViewModel::switch_session(std::optional<std::string> target)
{
    if (target == m_active_session_id)
        return;
    auto previous = std::move(m_active_session_id);
    // Moving from an optional leaves it holding a moved-from string, so it must be emptied here.
    // switch_drafts then runs while no session is active and gets both ids as arguments.
    m_active_session_id.reset();
    switch_drafts(previous, target);
    m_active_session_id = std::move(target);
    // When the target is already open at the side, the two trade places: with A active and B at
    // the side, switching to B puts A at the side. The side's transcript belonged to B and is
    // cleared.
    if (m_split.side_id && m_split.side_id == m_active_session_id) {
        m_split.side_id = previous;
        m_split.transcript.clear();
    }
    sync_split();
    // Chapters and scroll position refer to messages of the session being left. m_transcript is
    // not cleared here, so a caller that needs it empty must do that itself.
    m_chapters.clear();
    m_scroll.message_id.reset();
}

void ViewModel::follow_active_session()
{
    if (!m_active_session_id)
        return;
    auto const* r = row(*m_active_session_id);
    if (!r)
        return;
    // When no project holds the session's folder, the active project stays as it was.
    if (auto const* p = project_holding(m_projects, r->directory))
        m_active_project = p->path;
}

bool ViewModel::leave_session_outside(std::string_view folder)
{
    if (!m_active_session_id)
        return false;
    auto const* r = row(*m_active_session_id);
    auto const* p = r ? project_holding(m_projects, r->directory) : nullptr;
    // A session without a row, or whose folder lies in no project, counts as outside and is left
    // too.
    if (p && p->path == folder)
        return false;
    // The switch comes first, so that sync_active at the end takes its copies for no session at
    // all.
    switch_session(std::nullopt);
    clear_transcript();
    sync_active();
    return true;
}

std::uint64_t ActiveSession::next_revision()
{
    // One counter serves all objects and starts at 1, so a revision is not handed out twice, even
    // after a transcript is cleared and filled again.
    static std::atomic<std::uint64_t> last = 0;
    return ++last;
}

void ViewModel::clear_transcript()
{
    m_transcript.clear();
    m_transcript_revision = next_revision();
    m_chapters.clear();
    m_scroll.message_id.reset();
}

bool ViewModel::is_running(std::string_view id) const
{
    // Either sign is enough, a row marked running or an entry in m_busy_since, so mark_stopped has
    // to clear both.
    return std::any_of(m_sessions.begin(), m_sessions.end(), [&](SessionRow const& r) {
        return r.id == id && r.running;
    }) || m_busy_since.contains(std::string(id));
}

void ViewModel::mark_stopped(std::string_view id)
{
    if (auto* r = edit_row(id))
        r->running = false;
    m_busy_since.erase(std::string(id));
    m_queued_after.erase(std::string(id));
}

void ViewModel::clear_queue(std::string const& id)
{
    m_queued_after.erase(id);
}

void ViewModel::note_send(std::string_view id)
{
    if (m_active_session_id != id || !is_running(id))
        return;
    // try_emplace keeps the first mark, so a second prompt sent during the same turn does not move
    // it and both count as queued. An empty transcript gives an empty mark, which any non-empty id
    // sorts after.
    m_queued_after.try_emplace(
        std::string(id), m_transcript.empty() ? std::string() : m_transcript.back().id);
}

std::vector<Message const*> ViewModel::queued_messages() const
{
    std::vector<Message const*> out;
    if (!m_active_session_id || !is_running(*m_active_session_id))
        return out;
    auto mark = m_queued_after.find(*m_active_session_id);
    if (mark == m_queued_after.end())
        return out;
    // Walks back from the end and stops at the first message that is not the user's or not later
    // than the mark, which relies on ids sorting in order of creation. With mark "m5" and user
    // messages "m6" and "m7" at the end, both are returned. The pointers lead into m_transcript
    // and hold only until it changes.
    for (auto m = m_transcript.rbegin(); m != m_transcript.rend(); ++m) {
        if (m->role != "user" || !(m->id > mark->second))
            break;
        // A message without parts is left out but does not end the walk.
        if (!m->parts.empty())
            out.push_back(&*m);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

void note_revert(BySession<qvx_api::SessionRevert>& map, std::string const& id,
    std::optional<qvx_api::SessionRevert> revert)
{
    if (revert)
        map.insert_or_assign(id, std::move(*revert));
    else
        map.erase(id);
}

void ViewModel::set_revert(std::string const& id, std::optional<qvx_api::SessionRevert> revert)
{
    note_revert(m_reverts, id, std::move(revert));
    // The marker is recorded for whichever session it names, but only the active one has its
    // transcript here to cut.
    if (m_active_session_id != id)
        return;
    if (auto marker = m_reverts.find(id); marker != m_reverts.end()) {
        // If the marked message is not in the transcript, this is the end, and nothing is counted
        // or erased.
        auto at = std::find_if(m_transcript.begin(), m_transcript.end(),
            [&](Message const& m) { return m.id == marker->second.message_id; });
        for (auto m = at; m != m_transcript.end(); ++m)
            for (auto const& p : m->parts)
                if (auto const* tool = p.as<ToolPart>(); tool && is_shell_call(*tool))
                    ++m_call_count;
        // Counted before the erase, which invalidates the iterator. With ten messages and the
        // marker at index 7, three are added here and removed below.
        m_message_count += static_cast<std::uint64_t>(m_transcript.end() - at);
        m_transcript.erase(at, m_transcript.end());
        m_transcript_revision = next_revision();
    }
    sync_chapters();
}

bool ViewModel::sync_tasks()
{
    bool any_child
        = std::any_of(m_sessions.begin(), m_sessions.end(), [](SessionRow const& r) { return r.parent_id; });
    // Without background tasks and child sessions the list must be empty, so building it is
    // skipped; a change is reported only if there was something to empty.
    if (m_all_tasks.empty() && !any_child) {
        bool had = !m_tasks.empty();
        m_tasks.clear();
        return had;
    }
    std::optional<std::string_view> root;
    if (m_active_session_id)
        root = *m_active_session_id;
    auto fresh = tasks::list(m_all_tasks, m_sessions, root, now_ms(), m_subagent_since, m_banners);
    // Compared before the move, which leaves fresh unusable.
    bool changed = fresh != m_tasks;
    m_tasks = std::move(fresh);
    return changed;
}

void ViewModel::end_turns(std::string const& text)
{
    // Ids are gathered first because mark_stopped erases from m_busy_since, which must not happen
    // while it is being walked. A session can be listed twice; the second pass finds nothing to
    // stop and writes the same banner.
    std::vector<std::string> ended;
    for (auto const& row : m_sessions)
        if (row.running)
            ended.push_back(row.id);
    for (auto const& busy : m_busy_since)
        ended.push_back(busy.first);
    for (auto const& id : ended) {
        mark_stopped(id);
        m_banners.insert_or_assign(id, Banner { std::nullopt, text, 0, BannerKind::error });
    }
    m_transcript_revision = next_revision();
    // Only calls still running or pending become errors; finished ones keep their status. The side
    // transcript is treated like the main one.
    for (auto* messages : { &m_transcript, &m_split.transcript })
        for (auto& message : *messages)
            for (auto& part : message.parts)
                if (auto* call = part.as<ToolPart>();
                    call && (call->status == "running" || call->status == "pending"))
                    call->status = "error";
    // Both lists are changed, because sync_tasks builds m_tasks from m_all_tasks and would
    // otherwise start again from entries marked running.
    for (auto* list : { &m_tasks, &m_all_tasks })
        for (auto& task : *list)
            if (task.status == tasks::TaskStatus::running)
                task.status = tasks::TaskStatus::error;
    // What it asked can no longer be answered: its permission and question cards are shown ended.
    std::vector<std::string> asking;
    for (auto const& [id, list] : m_permissions)
        if (!list.empty())
            asking.push_back(id);
    for (auto const& [id, list] : m_questions)
        if (!list.empty())
            asking.push_back(id);
    // Runs over the gathered ids and not over the two maps, so these loops do not depend on what
    // end_requests does to them.
    for (auto const& id : asking)
        end_requests(id);
    // Comes last, when the banners written above are in place.
    sync_banner();
}

}
