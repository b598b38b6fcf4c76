// Session commands: start, select, rename, delete, pin and group sessions; stop, retry and
// hurry the running turn; compact, fork and rewind; open a project; the split view.

#include <app/core/jobs.hpp>
#include <app/core/threads.hpp>
#include <app/model/active_session.hpp>
#include <app/model/catalogues.hpp>
#include <app/model/session_list.hpp>
#include <app/model/viewmodel.hpp>
#include <app/shell/commands/exec.hpp>
#include <app/widgets/text_field.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

namespace commands {

namespace {

    Value no_such(std::string_view id)
    {
        return err(base::text::fill("no such session: {}", id));
    }

    // A job that could not start: nothing is under way, and the caller is told.
    Value started_or_error(bool started)
    {
        return started ? ok() : err(no_thread_text);
    }

    // Without a sender (a root in a test), the job's messages go nowhere.
    MsgTx sender(Root const& r)
    {
        return r.tx() ? *r.tx() : base::channel<Msg>().first;
    }

}

Value Exec::operator()(C::NewSession& c)
{
    // Made once the engine is ready, which starts again if it had ended.
    if (!r.client()) {
        // The command is copied into await_engine, so the session asked for is not lost while the
        // engine starts. A returned text is the reason it cannot start; without one the answer is
        // ok although no session exists yet.
        if (auto why = r.await_engine(C(c), w, cx))
            return err("server not ready: " + *why);
        return ok();
    }
    // No reply channel: nobody waits, so a failure is shown in the window.
    if (auto v
        = r.create_session_in(r.session_list().active_project(), c.worktree, std::nullopt, std::nullopt))
        return std::move(*v);
    return ok();
}

Value Exec::operator()(C::SelectSession& c)
{
    // The order matters. The calls from follow_active_session on take no id and work from whatever
    // session is active, so switch_session has to come before them, and sync_active comes before
    // the transcript and the split are refreshed from the model.
    auto& m = r.model();
    m.mark_diff_stale(c.id);
    m.switch_session(c.id);
    m.follow_active_session();
    m.clear_transcript();
    r.leave_session_view();
    m.sync_active();
    r.transcript.refresh(r);
    r.transcript.refresh_split(r);
    r.load_requests();
    // The terminal pane follows the session: its own shell, started on the first visit.
    if (m.panes().right == model::Pane::terminal)
        r.terminals.open(r);
    else
        r.composer.request_focus();
    return ok();
}

// The new title is put in the list before the engine is asked, and rename_failed is told when the
// job cannot start. The client is looked up first, so a missing one leaves the list untouched.
Value Exec::operator()(C::RenameSession& c)
{
    auto client = r.client_for(c.id);
    if (!client)
        return err("server not ready");
    if (!r.session_list().rename_session(c.id, c.title))
        return no_such(c.id);
    if (!jobs::rename(std::move(*client), c.id, c.title, sender(r))) {
        r.session_list().rename_failed(c.id);
        return err(no_thread_text);
    }
    return ok();
}

Value Exec::operator()(C::DeleteSession& c)
{
    auto client = r.client_for(c.id);
    if (!client)
        return err("server not ready");
    if (!r.session_list().row(c.id))
        return no_such(c.id);
    // Taken before forget_session, which takes the record as well and throws it away. Taken later,
    // it would be gone both for the job and for the path that puts it back.
    auto worktree = r.model().take_worktree(c.id);
    auto fate = c.remove_worktree ? jobs::Worktree::remove : jobs::Worktree::keep;
    // This can already select another session and it saves, all before the delete job starts. From
    // here on c.id is no longer in the model, which is why the client and the row are checked
    // above.
    r.forget_session(c.id, w, cx);
    if (!jobs::delete_session(std::move(*client), c.id, worktree, fate, sender(r))) {
        // The engine was never asked: the session comes back with the next listing.
        if (worktree) {
            // forget_session has saved without the worktree's record, so the record is put back
            // and saved again. A session that had no worktree needs neither.
            r.model().record_worktree(c.id, std::move(*worktree));
            r.save();
        }
        r.session_list().keep_session(c.id);
        r.refresh_sessions();
        return err(no_thread_text);
    }
    return ok();
}

Value Exec::operator()(C::PinSession& c)
{
    if (!r.session_list().pin_session(c.id, c.pinned))
        return no_such(c.id);
    r.sidebar.close_row_menu();
    r.save();
    return ok();
}

Value Exec::operator()(C::SetSidebarSearch& c)
{
    r.sidebar.follow_search(c.text, cx.app());
    r.session_list().set_sidebar_search(c.text);
    return ok();
}

Value Exec::operator()(C::CreateGroup& c)
{
    // Only a group that was really made is worth a save. When create_group declines, the answer is
    // still ok.
    if (r.session_list().create_group(c.name))
        r.save();
    return ok();
}

Value Exec::operator()(C::MoveToGroup& c)
{
    if (!r.session_list().move_to_group(c.id, c.group))
        return no_such(c.id);
    r.sidebar.close_row_menu();
    r.save();
    return ok();
}

// An empty result means the job now holds the reply and answers it later. A value is the answer
// itself, known at once: an error found before or while starting the job, or ok when no reply was
// given.
std::optional<Value> stop_turn(Root& r, std::optional<Reply> reply)
{
    if (r.catalogues().server().status == model::ServerStatus::error)
        return err("the engine is not running: " + r.catalogues().server().error.value_or(""));
    auto target = r.model().stop_target();
    if (!target)
        return err(target.error().text());
    auto client = r.client_for(*target);
    if (!client)
        return err("server not ready");
    // Noted before the reply is moved into the job, so that the choice at the end does not rest on
    // a moved-from optional.
    bool waited = reply.has_value();
    r.model().note_stopping(*target);
    if (!jobs::stop(std::move(*client), *target, sender(r), std::move(reply)))
        return err(no_thread_text);
    // Without a caller waiting, a Stop the engine refuses or ignores is shown in the window.
    return waited ? std::nullopt : std::optional<Value>(ok());
}

Value Exec::operator()(C::Stop&)
{
    // The dereference relies on stop_turn giving back a value on every path when it is called
    // without a reply.
    return *stop_turn(r, std::nullopt);
}

Value Exec::operator()(C::Retry&)
{
    auto target = r.model().retry_target();
    if (!target)
        return err(target.error().text());
    auto client = r.client_for(target->session_id);
    // Two cases look alike here. With no engine at all the retry is handed to await_engine, and as
    // the command carries no target, a later run looks it up afresh. With an engine but no client
    // for this session it is refused.
    if (!client && !r.client()) {
        if (auto why = r.await_engine(C::Retry {}, w, cx))
            return err("server not ready: " + *why);
        return ok();
    }
    if (!client)
        return err("server not ready");
    r.model().clear_banner(target->session_id);
    std::optional<qvx_api::ModelRef> model_ref;
    if (auto text = r.model().chosen_model_for_active())
        model_ref = qvx_api::ModelRef::parse(*text);
    return started_or_error(jobs::retry(
        std::move(*client), *target, std::move(model_ref), r.model().chosen_agent_for_active(), sender(r)));
}

// Joins everything queued into one message: the texts in queue order, and the files of all
// messages in one list. The job also gets the id of the oldest queued message.
Value Exec::operator()(C::SendNow&)
{
    auto& m = r.model();
    if (!m.active_session_id())
        return err("no active session");
    auto queued = m.queued_messages();
    if (queued.empty())
        return err("no message is queued");
    // Copied, because the entries of queued are pointers to messages and clear_queue runs before
    // the job is started.
    std::string oldest = queued.front()->id;
    std::string text;
    std::vector<qvx_api::FileAttachment> files;
    for (auto const* message : queued) {
        std::string own;
        for (auto const& part : message->parts) {
            if (auto const* t = part.as<model::TextPart>())
                own += t->text;
            else if (auto const* f = part.as<model::FilePart>())
                files.push_back(qvx_api::FileAttachment { f->mime, f->filename, f->url });
        }
        // The blank line goes only between two texts that are not empty. Messages "a", one with
        // just a file, and "b" give "a", then nothing added, then a blank line and "b".
        if (!text.empty() && !own.empty())
            text += "\n\n";
        text += own;
    }
    auto id = *m.active_session_id();
    auto client = r.client_for(id);
    if (!client)
        return err("server not ready");
    // Cleared only once a client is in hand, so a "server not ready" answer leaves the queued
    // messages where they were.
    m.clear_queue(id);
    std::optional<qvx_api::ModelRef> model_ref;
    if (auto t = m.chosen_model_for_active())
        model_ref = qvx_api::ModelRef::parse(*t);
    return started_or_error(jobs::send_now(std::move(*client), id, std::move(oldest), std::move(text),
        std::move(files), std::move(model_ref), m.chosen_agent_for_active(), sender(r)));
}

Value Exec::operator()(C::CompactSession&)
{
    if (auto refused = r.rail.compact(r))
        return err(*refused);
    return ok();
}

Value Exec::operator()(C::ForkSession& c)
{
    // The receiving end is a local that nobody reads, so the edit's later answer is dropped. Only
    // a value start_history_edit returns at once reaches the caller; otherwise the answer is ok.
    auto [reply, rx] = reply_channel();
    if (auto v = r.start_history_edit(C { c }, std::move(reply)))
        return std::move(*v);
    return ok();
}

Value Exec::operator()(C::Rewind& c)
{
    auto [reply, rx] = reply_channel();
    if (auto v = r.start_history_edit(C { c }, std::move(reply)))
        return std::move(*v);
    return ok();
}

Value Exec::operator()(C::UndoRewind& c)
{
    auto [reply, rx] = reply_channel();
    if (auto v = r.start_history_edit(C { c }, std::move(reply)))
        return std::move(*v);
    return ok();
}

Value Exec::operator()(C::OpenProject& c)
{
    auto [reply, rx] = reply_channel();
    r.open_project(std::move(c.path), std::move(reply), false);
    return ok();
}

Value Exec::operator()(C::OpenSubagent& c)
{
    auto changed = r.model().open_split(c.id);
    if (!changed)
        return err(changed.error().text());
    // Docked only after open_split succeeded, so an unknown id leaves the flag alone.
    // ViewTaskOutput reads the flag and closes a docked split before it shows a task's output in
    // the same pane.
    r.active_session().set_split_docked({}, true);
    r.show_pane(model::Pane::tasks);
    if (*changed)
        r.transcript.refresh_split(r);
    return ok();
}

Value Exec::operator()(C::OpenSplit& c)
{
    r.sidebar.close_row_menu();
    // Undocked, unlike the split of OpenSubagent, so ViewTaskOutput leaves this one open when it
    // takes the tasks pane.
    r.active_session().set_split_docked({}, false);
    auto changed = r.model().open_split(c.id);
    if (!changed)
        return err(changed.error().text());
    if (*changed)
        r.transcript.refresh_split(r);
    return ok();
}

Value Exec::operator()(C::CloseSplit&)
{
    r.model().close_split();
    return ok();
}

}

// Drops what the window holds for the session; the view model picks the session shown next.
void Root::forget_session(std::string const& id, ui::Window& w, RootCx& cx)
{
    sidebar.forget(id);
    transcript.forget(id);
    terminals.forget(id);
    // The worktree on disk stays; only the window's record of it goes.
    (void)model().take_worktree(id);
    // The outcome can hold something other than a next session, and the next session can itself be
    // empty, so both are checked. Only a real id runs SelectSession, which then refreshes the
    // views for it.
    auto outcome = model().remove_session(id);
    if (auto const* next = std::get_if<std::optional<std::string>>(&outcome); next && *next)
        (void)execute(model::Command::SelectSession { **next }, w, cx);
    tabs.drop_session(*this, id);
    // One save at the end covers the dropped worktree record and the removed session.
    // DeleteSession counts on it and saves again only to undo it.
    save();
}
