// Review comments on the changed files, the review prompt, the per-session diff
// cache, and the git worktree recorded for a session.

#include <app/model/refusal.hpp>
#include <app/model/text.hpp>
#include <app/model/viewmodel.hpp>

#include <algorithm>

namespace model {

namespace {

    // The quoted diff row of a comment: its marker and text.
    std::optional<std::pair<char, std::string_view>> quoted_row(
        std::vector<diff::DiffFile> const& files, ReviewComment const& c)
    {
        // A comment can outlive the diff it was made on; if its file is no longer listed, there is
        // no row to quote.
        auto file = std::find_if(
            files.begin(), files.end(), [&](diff::DiffFile const& f) { return f.path == c.path; });
        if (file == files.end())
            return std::nullopt;
        for (auto const& row : *file->rows) {
            if (c.removed) {
                if (row.kind == diff::RowKind::removed && row.old_line == c.line)
                    return std::pair { '-', std::string_view(row.text) };
            } else if ((row.kind == diff::RowKind::context || row.kind == diff::RowKind::added)
                && row.new_line == c.line) {
                // The text is a view into the diff's row, valid only while that row is kept.
                return std::pair { row.kind == diff::RowKind::added ? '+' : ' ', std::string_view(row.text) };
            }
        }
        return std::nullopt;
    }

}

base::Expected<void> ViewModel::add_comment(ReviewComment c)
{
    if (!m_active_session_id)
        return refuse("no active session");
    // Paths are checked against the active session's diff. The line is only checked to be above 0;
    // one that matches no row is accepted and later goes into the prompt without a quote.
    if (std::none_of(m_diff.files.begin(), m_diff.files.end(),
            [&](diff::DiffFile const& f) { return f.path == c.path; }))
        return refuse("not a changed file: " + c.path, base::ErrorKind::not_found);
    if (c.line == 0)
        return refuse("line must be 1 or more");
    auto text = trim(c.text);
    if (text.empty())
        return refuse("comment is empty");
    c.text = std::string(text);
    // The first comment of a session creates its list. Both this and the removal below change the
    // stored list first and then sync the copy in m_diff.
    m_review_comments[*m_active_session_id].push_back(std::move(c));
    sync_comments();
    return {};
}

base::Expected<void> ViewModel::remove_comment(std::size_t index)
{
    if (!m_active_session_id)
        return refuse("no active session");
    auto list = m_review_comments.find(*m_active_session_id);
    // The index is a position in the active session's list, so removing one comment moves those
    // after it down by one.
    if (list == m_review_comments.end() || index >= list->second.size())
        return refuse("no comment " + std::to_string(index), base::ErrorKind::not_found);
    list->second.erase(list->second.begin() + static_cast<std::ptrdiff_t>(index));
    sync_comments();
    return {};
}

void ViewModel::sync_comments()
{
    auto list = m_review_comments.find(active_key());
    // A list that has become empty is erased, so a session without comments has no entry.
    if (list == m_review_comments.end() || list->second.empty()) {
        if (list != m_review_comments.end())
            m_review_comments.erase(list);
        m_diff.comments.clear();
        return;
    }
    m_diff.comments = list->second;
}

base::Expected<std::string> ViewModel::take_review()
{
    if (!m_active_session_id)
        return refuse("no active session");
    // Taking the list out of the map means a second call finds no comments and is refused. The
    // list lives on in "taken", which must outlast the views in "paths" below.
    auto taken = m_review_comments.extract(*m_active_session_id);
    if (!taken || taken.mapped().empty())
        return refuse("no review comments");
    auto const& comments = taken.mapped();
    // Files appear in the order of their first comment: comments on a, b and a give one heading
    // for a with both of its comments, then one for b.
    std::vector<std::string_view> paths;
    for (auto const& c : comments)
        if (std::find(paths.begin(), paths.end(), c.path) == paths.end())
            paths.push_back(c.path);
    std::string prompt = "Please address these review comments on your changes:\n";
    for (auto path : paths) {
        prompt += "\n## " + std::string(path) + "\n";
        for (auto const& c : comments) {
            if (c.path != path)
                continue;
            prompt
                += "\n" + c.path + ":" + std::to_string(c.line) + (c.removed ? " (removed line)" : "") + "\n";
            // The quote keeps the diff marker, so an added row "int x;" becomes "> +int x;".
            if (auto row = quoted_row(m_diff.files, c))
                prompt += "> " + std::string(1, row->first) + std::string(row->second) + "\n";
            for (auto line : lines(trim(c.text)))
                prompt += std::string(line) + "\n";
        }
    }
    prompt = std::string(trim_end(prompt));
    // The stored list is already gone, so this clears the comments shown with the diff.
    sync_comments();
    return prompt;
}

void ViewModel::set_diff(std::string const& id, std::vector<diff::DiffFile> files)
{
    // Copied here because the files are moved into the cache next. A diff that arrives for a
    // session that is not active goes to the cache alone.
    if (m_active_session_id == id)
        m_diff.files = files;
    m_diffs.insert_or_assign(id, std::move(files));
}

std::optional<std::string> ViewModel::take_stale_diff()
{
    if (!m_active_session_id)
        return std::nullopt;
    // The erase stands first so that a mark is used up by the call that reports it. A session with
    // no cached diff is reported on every call until set_diff stores one.
    if (m_stale_diffs.erase(*m_active_session_id) > 0 || !m_diffs.contains(*m_active_session_id))
        return m_active_session_id;
    return std::nullopt;
}

void Review::mark_diff_stale(std::string id)
{
    m_stale_diffs.insert(std::move(id));
}

void Review::forget_review(std::string const& id)
{
    m_review_comments.erase(id);
}

void ViewModel::record_worktree(std::string const& id, settings::SavedWorktree w)
{
    // The row points at the project and names the worktree apart. Both are copied before w is
    // moved into the map, which is filled even when the session has no row.
    if (auto* r = edit_row(id)) {
        r->directory = w.project;
        r->worktree = w.directory;
    }
    m_worktrees.insert_or_assign(id, std::move(w));
    relayout();
}

std::optional<settings::SavedWorktree> ViewModel::take_worktree(std::string_view id)
{
    std::optional<settings::SavedWorktree> out;
    if (auto found = m_worktrees.find(id); found != m_worktrees.end()) {
        // Moved out before the erase destroys it. The id is read again afterwards, so it must not
        // be a view of the erased entry's key.
        out = std::move(found->second);
        m_worktrees.erase(found);
    }
    // The row's mark is cleared even if no worktree was recorded.
    if (auto* r = edit_row(id))
        r->worktree.reset();
    return out;
}

}
