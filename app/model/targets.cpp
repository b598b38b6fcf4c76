// The targets of the stop, retry, rewind, fork and task-stop actions, and the split
// view of a second session beside the active one.

#include <app/model/refusal.hpp>
#include <app/model/text.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>

namespace model {

base::Expected<std::string> ViewModel::stop_target() const
{
    if (!m_active_session_id)
        return refuse("no active session");
    if (!is_running(*m_active_session_id))
        return refuse("no running turn");
    return *m_active_session_id;
}

// Looks in m_tasks first and in m_all_tasks only when the id is not there, so for an id in both
// lists the status in m_tasks decides. The caller gets a copy, which does not depend on the lists
// afterwards.
base::Expected<tasks::Task> ViewModel::task_stop_target(std::string_view id) const
{
    auto find = [&](std::vector<tasks::Task> const& list) -> tasks::Task const* {
        auto at = std::find_if(list.begin(), list.end(), [&](tasks::Task const& t) { return t.id == id; });
        return at == list.end() ? nullptr : &*at;
    };
    auto const* found = find(m_tasks);
    if (!found)
        found = find(m_all_tasks);
    if (!found)
        return refuse("no task " + std::string(id), base::ErrorKind::not_found);
    if (found->status != tasks::TaskStatus::running)
        return refuse("task " + std::string(id) + " is not running");
    return *found;
}

base::Expected<RetryTarget> ViewModel::retry_target() const
{
    if (!m_active_session_id)
        return refuse("no active session");
    auto last_user = std::find_if(
        m_transcript.rbegin(), m_transcript.rend(), [](Message const& m) { return m.role == "user"; });
    if (last_user == m_transcript.rend())
        return refuse("nothing to retry");
    std::string text;
    bool first = true;
    for (auto const& p : last_user->parts)
        if (auto const* t = p.as<TextPart>()) {
            // The line break goes before each text but the first, so "a", a file and "b" give
            // "a\nb".
            if (!std::exchange(first, false))
                text += '\n';
            text += t->text;
        }
    // White space alone counts as nothing, but a text that passes is handed on untrimmed.
    if (trim(text).empty())
        return refuse("nothing to retry");
    RetryTarget target { *m_active_session_id, std::move(text), std::nullopt,
        is_running(*m_active_session_id) };
    // A revert point is given only when the session is idle, has no banner and its transcript ends
    // with an assistant message. back() has an element here, since a user message was found above.
    if (!target.running && !m_banners.contains(*m_active_session_id)
        && m_transcript.back().role == "assistant")
        target.revert_to = last_user->id;
    return target;
}

base::Expected<std::string> ViewModel::rewind_target() const
{
    if (!m_active_session_id)
        return refuse("no active session");
    if (is_running(*m_active_session_id))
        return refuse("the session is still running; stop it first");
    return *m_active_session_id;
}

// Without a row, or with a blank title, the fork is called "Session (fork)".
base::Expected<ForkTarget> ViewModel::fork_target() const
{
    if (!m_active_session_id)
        return refuse("no active session");
    std::string base = "Session";
    if (auto const* r = row(*m_active_session_id); r && !trim(r->title).empty())
        base = r->title;
    return ForkTarget { *m_active_session_id, base + " (fork)" };
}

// True when the side session changed, false when it was already this one. All checks come before
// the first write, so a refused call leaves the split as it was.
base::Expected<bool> ViewModel::open_split(std::string_view id)
{
    if (!m_active_session_id)
        return refuse("no active session");
    if (*m_active_session_id == id)
        return refuse("that session is already the active one");
    if (!lists_session(id))
        return refuse("no such session: " + std::string(id), base::ErrorKind::not_found);
    if (m_split.side_id == id)
        return false;
    m_split.side_id = std::string(id);
    m_split.transcript.clear();
    sync_split();
    return true;
}

void ViewModel::close_split()
{
    m_split.side_id.reset();
    m_split.docked = false;
    m_split.transcript.clear();
    sync_split();
}

// session_ids holds both ids, the active one first, or nothing; it has to be called after side_id
// changes.
void ViewModel::sync_split()
{
    m_split.session_ids.clear();
    if (m_active_session_id && m_split.side_id)
        m_split.session_ids = { *m_active_session_id, *m_split.side_id };
}

// Picks the latest updated session without a parent that is neither active nor at the side, or
// null. Of two with equal times the first listed stays.
SessionRow const* ViewModel::split_candidate() const
{
    if (!m_active_session_id)
        return nullptr;
    SessionRow const* best = nullptr;
    for (auto const& r : m_sessions) {
        if (r.parent_id || r.id == *m_active_session_id || r.id == m_split.side_id)
            continue;
        if (!best || total_less(best->updated, r.updated))
            best = &r;
    }
    return best;
}

}
