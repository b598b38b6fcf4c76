// Git requests of the changes pane: started on one worker thread each, numbered, and applied on the UI
// thread only while they still describe the current folder; the commit from the git box.

#include <app/changes/changes.hpp>
#include <app/changes/fields.hpp>
#include <app/changes/git.hpp>
#include <app/core/threads.hpp>
#include <app/model/active_session.hpp>
#include <app/model/catalogues.hpp>
#include <app/model/review.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

#include <filesystem>

namespace {

// Paths compared component by component, so that "a/b/" and "a/b" are one folder.
bool same_folder(std::string_view a, std::string_view b)
{
    // Appending an empty component adds a trailing slash where there is none, so "a/b" and "a/b/"
    // both become "a/b/"; normalising also folds "a/x/../b" into it. The comparison is purely
    // textual: the disk is not read and symbolic links are not resolved.
    auto normal = [](std::string_view p) { return (std::filesystem::path(p) / "").lexically_normal(); };
    return normal(a) == normal(b);
}

}

namespace changes {

// m_git.folder is the folder of the latest numbered request, not of the latest answer. It is empty
// before the first one, which counts as not current.
bool Changes::git_folder_current(Services const& s) const
{
    return m_git.folder && same_folder(*m_git.folder, s.project_dir());
}

namespace {

    // Turns start_git's result into a command's result: no text means success, a text is a
    // refusal, both shown as a toast and returned as the error.
    base::json::Value started(std::optional<std::string> refused, Services& s, ui::Window& w, RootCx& cx)
    {
        if (!refused)
            return ok();
        s.show_toast(*refused, w, cx);
        return err(*refused);
    }

}

// The returned value says only that the commit was started. How it ended arrives later in
// git_done, which shows its own toast.
base::json::Value Changes::run(Services& s, model::Command::GitCommit& c, ui::Window& w, RootCx& cx)
{
    return started(start_git(s, { git::Kind::commit, std::move(c.message) }, std::nullopt), s, w, cx);
}

base::json::Value Changes::run(Services& s, model::Command::GitPush&, ui::Window& w, RootCx& cx)
{
    return started(start_git(s, { git::Kind::push, {} }, std::nullopt), s, w, cx);
}

base::json::Value Changes::run(Services& s, model::Command::RefreshGit&, ui::Window& w, RootCx& cx)
{
    return started(start_git(s, { git::Kind::refresh, {} }, std::nullopt), s, w, cx);
}

// Returns nothing when the work is started or a request in flight already covers it, otherwise the
// reason for the refusal. Commit and push exclude each other through m_git.running; a refresh
// never sets it, so reading the status does not disable the buttons.
std::optional<std::string> Changes::start_git(Services& s, git::GitOp op, std::optional<Reply> reply)
{
    if (op.kind == git::Kind::refresh) {
        // With requested at 3 and answered at 2, request 3 is still out. If the project folder has
        // changed since, a new refresh starts all the same, because the pending one describes the
        // old folder.
        bool in_flight = m_git.running || m_git.answered < m_git.requested;
        // The request in flight brings this folder's status.
        if (in_flight && git_folder_current(s))
            return std::nullopt;
    } else if (m_git.running) {
        return std::string("a git command is still running");
    } else {
        m_git.running = op;
    }
    if (!s.tx()) {
        m_git.running.reset();
        return std::string(no_thread_text);
    }
    auto request = ++m_git.requested;
    auto folder = s.project_dir();
    // The status shown so far is another folder's: nothing is shown until this one's arrives.
    if (m_git.folder && !same_folder(*m_git.folder, folder) && s.catalogues().git()) {
        s.catalogues().set_git({}, std::nullopt);
        s.mark_snapshot_stale();
    }
    // Recorded before the thread starts, because git_done compares each answer's folder with it.
    m_git.folder = folder;
    // The worker gets its own copies and touches neither Changes nor Services; its result returns
    // only as a message. op and reply are copied, not moved, because the failure path below still
    // needs them.
    bool started = spawn_detached([t = *s.tx(), folder, op, request, reply]() mutable {
        t.send(Msg::Git { std::make_shared<git::Done>(
            git::run(std::move(folder), std::move(op), request, std::move(reply))) });
    });
    if (started)
        return std::nullopt;
    // Nothing will answer this request: count it as answered.
    m_git.answered = std::max(m_git.answered, request);
    // Only a commit or push claimed running above. A refresh that could not start must leave
    // another command's claim in place.
    if (op.kind != git::Kind::refresh)
        m_git.running.reset();
    answer(reply, err(no_thread_text));
    return std::string(no_thread_text);
}

// Does nothing while the latest request was for the current folder, so repeated calls do not pile
// up refreshes. A refresh whose thread could not be started is not repeated here either, since its
// folder was already recorded.
void Changes::refresh_git_when_moved(Services& s)
{
    if (!git_folder_current(s))
        (void)start_git(s, { git::Kind::refresh, {} }, std::nullopt);
}

void Changes::git_done(Services& s, git::Done done, ui::Window& window, RootCx& cx)
{
    if (done.op.kind != git::Kind::refresh)
        m_git.running.reset();
    // An answer's state is used only if it is newer than those already counted and describes the
    // folder last asked about. If request 5 is answered before request 4, answered is 5 and the
    // state from 4 is dropped. The toast and the reply below still happen for a dropped state.
    if (done.request > m_git.answered && m_git.folder && same_folder(*m_git.folder, done.folder)) {
        s.catalogues().set_git({}, std::move(done.state));
        s.mark_snapshot_stale();
    }
    // A dropped answer is counted too, or its request would seem to be in flight. Taking the
    // maximum keeps a late 4 from lowering 5.
    m_git.answered = std::max(m_git.answered, done.request);
    base::json::Value reply_value;
    if (done.error) {
        // The toast gets the short form, the reply the whole text.
        auto text = done.error->text();
        s.show_toast(git::short_error(text), window, cx);
        reply_value = err(text);
    } else {
        // The message field is cleared only here, after a successful commit; a failed one leaves
        // the text in place for another try.
        if (done.op.kind == git::Kind::commit) {
            s.show_toast("Changes committed", window, cx);
            if (m_git.commit_message)
                m_git.commit_message->field.update(
                    cx.app(), [](text_field::TextField& f, text_field::TextField::Cx& c) {
                        f.set_text("", c);
                        f.history = {};
                    });
        } else if (done.op.kind == git::Kind::push) {
            s.show_toast("Pushed", window, cx);
        }
        // A commit or push may change what the session's diff should show, so it is marked for
        // loading again; a refresh only reads.
        if (done.op.kind != git::Kind::refresh && s.active_session().active_session_id())
            s.review().mark_diff_stale(*s.active_session().active_session_id());
        reply_value = ok();
    }
    s.publish(window, cx);
    answer(done.reply, std::move(reply_value));
}

// Reached from the Commit button and from Enter in the field. The trimmed text is what gets
// committed, and a call that cannot commit returns without a message.
void Changes::commit_from_bar(Services& s, std::string message, ui::Window& window, RootCx& cx)
{
    auto trimmed = std::string(base::text::trim(message));
    if (!s.catalogues().git() || !s.catalogues().git()->dirty || trimmed.empty() || m_git.running)
        return;
    (void)s.execute(model::Command::GitCommit { std::move(trimmed) }, window, cx);
    s.publish(window, cx);
}

// Makes the field once; later calls keep it and whatever has been typed.
void Changes::ensure_commit_message(Services& s, ui::Window&, RootCx& cx)
{
    if (m_git.commit_message)
        return;
    m_git.commit_message = single_line_field(
        "Commit message",
        [this](Services& r, text_field::TextFieldEvent const& e, ui::Window& w, RootCx& c) {
            // Submit carries its own text, so the field need not be read. A change only asks for a
            // redraw, which works out the Commit button's state anew.
            if (auto const* submit = std::get_if<text_field::TextFieldEvent::Submit>(&e.value))
                commit_from_bar(r, submit->text, w, c);
            else if (std::holds_alternative<text_field::TextFieldEvent::Changed>(e.value))
                w.refresh();
        },
        s, cx);
}

// Sets the counters without starting any work. Equal numbers mean no request is awaited; requested
// above answered makes the pane say it is still reading, as long as it has no git state.
void Changes::count_git_requests(std::uint64_t requested, std::uint64_t answered)
{
    m_git.requested = requested;
    m_git.answered = answered;
}

}
