// Worker jobs of sessions: the listing, the session start, rename and delete, transcripts,
// the split view, forks and rewinds, and opening a project folder. Each runs on a detached
// thread with copies of what it needs and reports through `Msg` values only.

#include <app/changes/git.hpp>
#include <app/conversation/message.hpp>
#include <app/core/jobs.hpp>
#include <app/core/threads.hpp>
#include <app/model/active_session.hpp>
#include <app/model/folders.hpp>
#include <app/model/session_list.hpp>
#include <app/model/sessions.hpp>
#include <app/model/viewmodel.hpp>
#include <app/schedules/list.hpp>
#include <app/shell/root.hpp>

#include <api/read.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/session.hpp>

#include <base/file.hpp>
#include <base/result.hpp>
#include <base/text.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using velquin::api::block_on;

namespace jobs {

// Blocks until every folder has answered, so it belongs on a worker thread. Null means that no
// folder gave a list, while an empty vector means that folders answered and had no sessions;
// callers must keep the two apart.
std::optional<std::vector<qvx_api::Session>> list_sessions(
    std::vector<qvx_api::Client> const& folders, std::vector<std::string> const& always)
{
    // Sized before any thread starts, so each thread writes to its own element and nothing
    // reallocates under it. A slot still empty afterwards belongs to a thread that could not
    // start.
    std::vector<std::optional<qvx_api::Result<std::vector<qvx_api::Session>>>> outcomes(folders.size());
    {
        // The `jthread` destructors join at the end of this block, and that makes it sound to read
        // `outcomes` below without a lock.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            try {
                // `i` is copied because the loop goes on changing it; `folders` and `outcomes`
                // outlive the joined threads and can be held by reference.
                threads.emplace_back([&, i] {
                    auto const& c = folders[i];
                    outcomes[i] = qvx_api::read<std::vector<qvx_api::Session>>(block_on(
                        c.sdk(), c.sdk().client.session().list(velquin::types::SessionListQuery {})));
                });
            } catch (std::system_error const&) {
                // A folder whose thread cannot start contributes nothing.
            }
        }
    }
    std::vector<std::vector<qvx_api::Session>> lists;
    for (auto& o : outcomes) {
        if (!o)
            continue;
        if (*o)
            lists.push_back(std::move(**o));
        else
            std::fprintf(stderr, "listing sessions failed: %s\n", o->error().text().c_str());
    }
    // One folder that answered is enough to go on. With two folders, one failing and one returning
    // nothing, `lists` holds one empty list and the result is an empty vector, not null.
    if (lists.empty())
        return std::nullopt;
    auto merged = model::merge_sessions(lists);
    for (auto const& id : always) {
        // This also absorbs repeats within `always`: if a pinned session is the active one too,
        // its id comes twice, the first pass adds the session and the second finds it here.
        if (std::any_of(merged.begin(), merged.end(), [&](auto const& s) { return s.id == id; }))
            continue;
        // The first folder that can read the id ends the search. An id that none can read is left
        // out without an error.
        for (auto const& c : folders) {
            auto one = qvx_api::read<qvx_api::Session>(block_on(c.sdk(), c.sdk().client.session().get(id)));
            if (one) {
                merged.push_back(std::move(*one));
                break;
            }
        }
    }
    return merged;
}

}

namespace {

// The clients of every project folder, and the ids listed even when no folder lists them.
std::vector<qvx_api::Client> folder_clients(Root const& r)
{
    std::vector<qvx_api::Client> out;
    // With no client the list is empty, which `refresh_sessions` takes as nothing to do.
    if (!r.client())
        return out;
    for (auto const& p : r.session_list().projects())
        out.push_back(r.client()->with_directory(p.path));
    return out;
}

// Pinned first, then the active session, then the one in the split view; repeats stay.
std::vector<std::string> listed_always(Root const& r)
{
    std::vector<std::string> out(r.session_list().pinned().begin(), r.session_list().pinned().end());
    if (r.active_session().active_session_id())
        out.push_back(*r.active_session().active_session_id());
    if (r.active_session().split().side_id)
        out.push_back(*r.active_session().split().side_id);
    return out;
}

// What `new_session` hands back. `client` points at the worktree's directory when one was made, so
// later calls about the session must use it and not the client the job started with.
struct NewSession {
    qvx_api::Session session;
    qvx_api::Client client;
    std::optional<settings::SavedWorktree> worktree;
};

// Makes the optional worktree first, then the session inside it. The two succeed or fail together:
// an error leaves the caller no worktree record to look after.
base::Expected<NewSession> new_session(
    qvx_api::Client client, std::string const& folder, bool worktree, std::optional<std::string> title)
{
    std::optional<settings::SavedWorktree> saved;
    if (worktree) {
        auto made = client.create_worktree();
        if (!made)
            return std::unexpected(base::Error("Could not create a worktree", std::move(made).error()));
        // `client` is this function's own copy, so redirecting it leaves the caller's client on
        // the project folder.
        client = client.with_directory(made->directory);
        saved = settings::SavedWorktree { folder, made->directory, made->branch };
    }
    auto session = client.create_session(std::move(title));
    if (!session) {
        // The removal's own result is dropped, since the session's error is the one the caller has
        // to hear.
        if (saved)
            (void)::remove_worktree_dir(*saved);
        return std::unexpected(base::Error("cannot create session", std::move(session).error()));
    }
    return NewSession { std::move(*session), std::move(client), std::move(saved) };
}

// Everything one session start needs, held by value because the thread outlives the call that made
// it. It is an aggregate filled by position in `create_session_in`, so the order of the fields
// matters. `run` moves out of the fields and can be called once only.
struct StartJob {
    Reply reply;
    bool from_window = false; // nobody waits for the reply: the window shows what failed
    std::string folder;
    bool worktree = false;
    std::optional<std::string> title;
    std::optional<Start> start;
    qvx_api::PermissionMode mode;
    qvx_api::Client client;
    MsgTx tx;
    std::vector<qvx_api::Client> folders;
    std::vector<std::string> always;

    // The engine may still make the session: it is not reported as not made, and what it was
    // to do waits for it.
    void aside(base::Error error, Start::Prompt* prompt, Start::Schedule* scheduled)
    {
        // Built before `error` is moved into the message below, because the reply needs the text
        // afterwards.
        auto text = "the engine has not confirmed the new session: " + error.text();
        std::optional<model::StartPrompt> held;
        if (prompt)
            held = std::move(*prompt);
        std::optional<std::string> schedule;
        if (scheduled)
            schedule = std::move(scheduled->prompt);
        tx.send(Msg::StartUnconfirmed { folder, std::move(held), std::move(schedule), std::move(error) });
        answer(reply, err(text));
    }

    // The engine said no, or nothing reached it: what the start held goes back, and it is told.
    void failed(base::Error error, Start::Prompt* prompt, Start::Schedule* scheduled, Start::Clear* clear)
    {
        // Copied first: the branches below may move `error` away, and the reply at the end still
        // needs its text.
        auto why = error.text();
        if (!worktree)
            tx.send(Msg::StartEnded { folder, std::nullopt });
        // At most one of these messages is sent, chosen by what the start held. A plain start
        // without a worktree, asked for by a caller with a reply, sends none of them and is told
        // through the reply alone.
        if (prompt)
            tx.send(Msg::StartFailed { std::move(*prompt), std::move(error), std::nullopt });
        else if (clear)
            tx.send(
                Msg::StartFailed { std::move(clear->taken), std::move(error), std::move(clear->session_id) });
        else if (scheduled)
            tx.send(Msg::CommandFailed {
                base::Error("A scheduled task could not start a session", std::move(error)) });
        else if (worktree || from_window)
            tx.send(Msg::CommandFailed { std::move(error) });
        answer(reply, err(why));
    }

    // Makes the session, then reports in a fixed order: the worktree's record, the session's row,
    // the end of the start, the selection or prompt, and last a fresh listing. The slow listing
    // comes last so that the new session does not wait for it.
    void run()
    {
        jobs::await_stream(client, tx);
        auto made = new_session(client, folder, worktree, title);
        // At most one of the three pointers is set, and all are null for a start that holds
        // nothing. They point into `start`, which must stay in place until the job is done with
        // them.
        auto* prompt = start ? std::get_if<Start::Prompt>(&start->what) : nullptr;
        auto* scheduled = start ? std::get_if<Start::Schedule>(&start->what) : nullptr;
        auto* clear = start ? std::get_if<Start::Clear>(&start->what) : nullptr;
        // The engine may still make the session it did not answer for; a worktree made for it
        // is already taken back.
        if (!made && !worktree && qvx_api::unconfirmed(made.error()) && !clear) {
            aside(std::move(made).error(), prompt, scheduled);
            return;
        }
        // Unconfirmed errors also end here when a worktree was asked for or the start came from a
        // clear; `aside` has no way to carry what a clear holds.
        if (!made) {
            failed(std::move(made).error(), prompt, scheduled, clear);
            return;
        }
        auto session = std::move(made->session);
        if (made->worktree)
            tx.send(Msg::WorktreeMade { session.id, *made->worktree });
        // Done before `SessionMade` so that the row already carries the mode. A refusal is only
        // logged, and the session goes on with the mode the engine gave it. If the answer names no
        // mode, the one asked for is assumed.
        if (mode != qvx_api::PermissionMode::default_) {
            if (auto set = made->client.set_permission_mode(session.id, mode))
                session.permission_mode = set->permission_mode.value_or(mode);
            else
                std::fprintf(
                    stderr, "cannot set the new session's permission mode: %s\n", set.error().text().c_str());
        }
        std::string id = session.id;
        // Sent as a copy, because the listing below may still need `session` to fill a gap.
        tx.send(Msg::SessionMade { session });
        if (!worktree)
            tx.send(Msg::StartEnded { folder, id });
        // The reply moves into exactly one message, `Started` or `Automation`, and whoever handles
        // that message then has to answer it.
        if (prompt) {
            tx.send(Msg::Started { std::move(reply), id, std::move(*prompt) });
        } else {
            base::json::Object args;
            args["id"] = id;
            // Queued ahead of the scheduled prompt, so the selection is received first.
            tx.send(Msg::Automation { std::move(reply), model::Command::parse("select_session", args) });
            if (scheduled)
                tx.send(Msg::SchedulePrompt { id, std::move(scheduled->prompt) });
        }
        // A failed listing changes nothing: the row of `SessionMade` is already there, and the
        // new session alone must not replace the sidebar.
        auto list = jobs::list_sessions(folders, always);
        if (!list)
            return;
        // The listing may not contain the session just made; it is then put at the front, so that
        // sending this list does not take its row away.
        if (std::none_of(list->begin(), list->end(), [&](auto const& s) { return s.id == id; }))
            list->insert(list->begin(), std::move(session));
        tx.send(Msg::Sessions { std::move(*list) });
    }
};

// Starts a job, or reports that no thread could start.
template<class F> bool start_job(char const* what, F&& fn)
{
    // On false the job never runs and sends no message, so the caller has to undo any state it set
    // for it.
    if (spawn_detached(std::forward<F>(fn)))
        return true;
    std::fprintf(stderr, "cannot %s: %s\n", what, no_thread_text);
    return false;
}

}

// Lets one listing run at a time. Requests that come meanwhile collapse into the single flag
// `sessions_again`: three calls during a running listing leave one mark, not three more jobs.
void Root::refresh_sessions()
{
    if (sessions_loading) {
        sessions_again = true;
        return;
    }
    auto folders = folder_clients(*this);
    if (folders.empty() || !tx())
        return;
    // Raised only after the checks above, since an early return with the flag up would block later
    // refreshes. It is lowered again below if no thread starts, as no `SessionsListed` would come
    // then.
    sessions_loading = true;
    if (!start_job("list the sessions",
            [folders = std::move(folders), always = listed_always(*this), t = *tx()]() mutable {
                // Sent even when the listing is null, so the receiver learns that the job has
                // ended.
                t.send(Msg::SessionsListed { jobs::list_sessions(folders, always) });
            }))
        sessions_loading = false;
}

// An error value returned here means that nothing was started. Null means that the job is running
// and the outcome will come through the reply and the messages.
std::optional<base::json::Value> Root::create_session_in(
    std::string folder, bool worktree, std::optional<Start> start, std::optional<Reply> reply)
{
    if (!client())
        return err("server not ready");
    std::optional<std::string> title;
    // Only a scheduled start brings a title; the others pass none. It has to be read before
    // `start` is moved into the job.
    if (auto const* scheduled = start ? std::get_if<Start::Schedule>(&start->what) : nullptr)
        title = schedule::title_of(scheduled->prompt);
    // Stands in when the caller gave no reply, so the job can answer without checking. What is
    // sent there is read by nobody, hence `from_window`, which makes failures show in the window
    // instead.
    auto [fallback, fallback_rx] = reply_channel();
    bool from_window = !reply;
    StartJob job { reply ? std::move(*reply) : std::move(fallback), from_window, folder, worktree,
        std::move(title), std::move(start), choices().mode(), client()->with_directory(folder),
        tx() ? *tx() : base::channel<Msg>().first, folder_clients(*this), listed_always(*this) };
    auto shared = std::make_shared<StartJob>(std::move(job));
    if (!spawn_detached([shared] { shared->run(); })) {
        // Nothing was started: the caller keeps what it holds and reports the error.
        return err(no_thread_text);
    }
    // Counted only once the thread has started, and only without a worktree: the same condition
    // under which the job sends `StartEnded`. Change one and the other must follow, or the count
    // drifts.
    if (!worktree)
        ++starts_in_flight[folder];
    return std::nullopt;
}

// Resolves the path on a worker, since touching the file system can block. Relative paths count
// from the project that was active at the call, even if another is chosen before the job runs.
void Root::open_project(std::string path, Reply reply, bool picked)
{
    if (!tx()) {
        answer(reply, err("open_project needs a path"));
        return;
    }
    auto started = start_job("open the project",
        [path = std::move(path), base = session_list().active_project(), reply, picked, t = *tx()]() mutable {
            auto trimmed = std::string(base::text::trim(path));
            // Starts as the error for a blank path; each branch for a path with text in it
            // replaces it.
            Outcome<std::string> result
                = std::unexpected(base::Error(base::ErrorKind::other, "", "open_project needs a path"));
            if (!trimmed.empty()) {
                // Joining with `/` keeps absolute input intact: with base `/work`, `app` becomes
                // `/work/app`, but `/srv/app` replaces the base altogether.
                std::filesystem::path target;
                // Only the user's own home is expanded. `~bob/src` matches none of the forms and
                // is taken as a relative name.
                bool tilde = trimmed == "~" || trimmed.starts_with("~/") || trimmed.starts_with("~\\");
                if (tilde) {
                    if (auto home = base::home_folder()) {
                        auto rest = std::string_view(trimmed).substr(1);
                        // A leading separator would make the rest absolute and discard the home
                        // folder in the join. `~//src` leaves `//src`, then `src`, which lands
                        // under home.
                        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
                            rest.remove_prefix(1);
                        target = *home / rest;
                    } else
                        target = trimmed;
                } else
                    target = std::filesystem::path(base) / trimmed;
                auto folder = model::canonical_folder(target.string());
                if (!folder)
                    result
                        = std::unexpected(base::Error::from_code("Cannot open " + trimmed, folder.error()));
                else if (std::error_code ec; !std::filesystem::is_directory(*folder, ec))
                    result = std::unexpected(base::Error(
                        base::ErrorKind::not_found, "", base::text::fill("{} is not a folder", trimmed)));
                else
                    result = base::text::lossy_utf8(*folder);
            }
            t.send(Msg::ProjectOpened { std::move(result), std::move(reply), picked });
        });
    // `reply` was captured by copy, so it can still be answered here when the job never ran.
    if (!started)
        answer(reply, err(no_thread_text));
}

namespace {

// The session's messages: the loaded transcript when it was handed over, else the engine's.
base::Expected<std::vector<model::Message>> messages_of(
    qvx_api::Client const& c, std::string const& id, std::optional<std::vector<model::Message>> known)
{
    if (known)
        return std::move(*known);
    auto list = jobs::messages_of(c, id);
    if (!list)
        return std::unexpected(base::Error("cannot load the session's messages", std::move(list).error()));
    return model::messages_of(*list);
}

// The result points into `messages` and is valid only while that vector lives unchanged; null when
// the id is absent.
model::Message const* find_message(std::vector<model::Message> const& messages, std::string_view id)
{
    auto at
        = std::find_if(messages.begin(), messages.end(), [&](model::Message const& m) { return m.id == id; });
    return at == messages.end() ? nullptr : &*at;
}

// A copy of the loaded transcript when it holds the message, so the job need not ask again.
std::optional<std::vector<model::Message>> loaded_copy(
    model::ViewModel const& vm, std::optional<std::string> const& message)
{
    // Without a match the job asks the engine instead, which may know messages that the loaded
    // transcript lacks.
    if (!message || !find_message(vm.transcript(), *message))
        return std::nullopt;
    return vm.transcript();
}

// The fork job: the message checked when one is named, the session forked there and given the
// title of the one it came from.
base::Expected<qvx_api::Session> fork_job(qvx_api::Client& c, model::ForkTarget const& t,
    std::optional<std::string> const& message, std::optional<std::vector<model::Message>> known)
{
    // A fork that names no message skips the check, so no transcript is fetched for it.
    if (message) {
        auto list = TRY(messages_of(c, t.session_id, std::move(known)));
        if (!find_message(list, *message))
            return std::unexpected(
                base::Error(base::ErrorKind::not_found, "no such message in the active session", *message));
    }
    auto forked = c.fork_session(t.session_id, message);
    if (!forked)
        return std::unexpected(base::Error("Could not fork the session", std::move(forked).error()));
    // The title is a nicety: if setting it fails, the fork still counts as made and keeps the
    // title the engine gave it.
    if (c.update_session_title(forked->id, t.title))
        forked->title = t.title;
    return std::move(*forked);
}

// The rewind job: the session reverted to before the user message named, whose text becomes
// `prompt` to give back to the composer.
base::Expected<qvx_api::Session> rewind_job(qvx_api::Client& c, std::string const& id,
    std::string const& message, std::optional<std::vector<model::Message>> known,
    std::optional<std::string>& prompt)
{
    auto list = TRY(messages_of(c, id, std::move(known)));
    auto const* found = find_message(list, message);
    if (!found)
        return std::unexpected(
            base::Error(base::ErrorKind::not_found, "no such message in the active session", message));
    if (found->role != "user")
        return std::unexpected(base::Error(base::ErrorKind::other, "not a user message", message));
    // Read before the revert, from the messages already in hand. It stays set even if the revert
    // then fails, so the receiver has to look at the outcome before using it.
    prompt = transcript::joined_texts(*found, "\n");
    auto reverted = c.revert(id, message, std::nullopt);
    if (!reverted)
        return std::unexpected(base::Error("Could not rewind", std::move(reverted).error()));
    return std::move(*reverted);
}

}

// Checks that need the window's state run here, the engine calls on a worker. A returned value is
// an immediate error with `reply` unused; null means that the job will pass `reply` on in its
// message.
std::optional<base::json::Value> Root::start_history_edit(model::Command command, Reply reply)
{
    using C = model::Command;
    auto c = client_for(active_session().active_session_id().value_or(""));
    if (!c || !tx())
        return err("server not ready");
    if (auto const* fork = command.get_if<C::ForkSession>()) {
        auto target = model().fork_target();
        if (!target)
            return err(target.error().text());
        // The captures are evaluated here, before the thread exists, so the worker gets its own
        // transcript and never reads the model.
        if (!spawn_detached([c = std::move(*c), t = std::move(*target), message = fork->message_id,
                                known = loaded_copy(model(), fork->message_id), reply, tx = *tx()]() mutable {
                auto outcome = fork_job(c, t, message, std::move(known));
                tx.send(Msg::Forked { std::move(reply), std::move(outcome) });
            }))
            return err(no_thread_text);
        return std::nullopt;
    }
    if (auto const* rewind = command.get_if<C::Rewind>()) {
        auto target = model().rewind_target();
        if (!target)
            return err(target.error().text());
        if (!spawn_detached(
                [c = std::move(*c), id = *target, message = rewind->message_id,
                    known = loaded_copy(model(), rewind->message_id), reply, tx = *tx()]() mutable {
                    std::optional<std::string> prompt;
                    auto outcome = rewind_job(c, id, message, std::move(known), prompt);
                    tx.send(Msg::Reverted { std::move(reply), id, std::move(outcome), std::move(prompt) });
                }))
            return err(no_thread_text);
        return std::nullopt;
    }
    if (command.is<C::UndoRewind>()) {
        auto const& active = active_session().active_session_id();
        // Undo is offered only while a revert is recorded for the active session.
        if (!active || !session_list().reverts().contains(*active))
            return err("nothing to undo");
        c = client_for(*active);
        if (!c)
            return err("server not ready");
        if (!spawn_detached([c = std::move(*c), id = *active, reply, tx = *tx()]() mutable {
                auto back = qvx_api::read<qvx_api::Session>(
                    block_on(c.sdk(), c.sdk().client.session().unrevert(id)));
                base::Expected<qvx_api::Session> outcome = back
                    ? std::move(back)
                    : std::unexpected(base::Error("Could not undo the rewind", std::move(back).error()));
                // No prompt goes along, as an undone rewind has no text to give back to the
                // composer.
                tx.send(Msg::Reverted { std::move(reply), id, std::move(outcome), std::nullopt });
            }))
            return err(no_thread_text);
        return std::nullopt;
    }
    return err("not a fork or rewind");
}
