// Worker jobs of sessions: the listing, the session start, rename and delete, transcripts,
// the split view, forks and rewinds, and opening a project folder. Each runs on a detached
// thread with copies of what it needs and reports through `Msg` values only.

#include <app/changes/git.hpp>
#include <app/core/jobs.hpp>
#include <app/core/root.hpp>
#include <app/core/threads.hpp>
#include <app/model/folders.hpp>
#include <app/model/sessions.hpp>

#include <api/read.hpp>
#include <api/store.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/session.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <app/core/fill.hpp>
#include <thread>

using velquin::api::block_on;

namespace jobs {

std::string text(qvx_api::Error const& e) { return e.text(); }

// Asks the folders in parallel, one thread each, then looks up the missing `always` ids one after
// another. A folder that fails is logged and left out: of three folders with one failing, two
// lists are merged. A folder without sessions still counts as an answer, so the result can be an
// empty list, which is not the same as none.
std::optional<std::vector<qvx_api::Session>> list_sessions(
    std::vector<qvx_api::Client> const& folders, std::vector<std::string> const& always)
{
    // Sized before the threads start, because each writes to its own slot by reference and the
    // slots must not move. A slot left empty means its thread never started.
    std::vector<std::optional<qvx_api::Result<std::vector<qvx_api::Session>>>> outcomes(folders.size());
    {
        // The threads join at the end of this inner scope, so the outcomes are read only after the
        // last one is written.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            try {
                threads.emplace_back([&, i] {
                    auto const& c = folders[i];
                    outcomes[i] = qvx_api::read<std::vector<qvx_api::Session>>(
                        block_on(c.sdk(), c.sdk().client.session().list(velquin::types::SessionListQuery {})));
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
    if (lists.empty())
        return std::nullopt;
    auto merged = model::merge_sessions(lists);
    for (auto const& id : always) {
        if (std::any_of(merged.begin(), merged.end(), [&](auto const& s) { return s.id == id; }))
            continue;
        // The first folder that answers for the id wins; an id that none knows is dropped without
        // an error.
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
    // Without a server connection the list is empty, which `refresh_sessions` takes as nothing to
    // ask.
    if (!r.client)
        return out;
    for (auto const& p : r.model.projects)
        out.push_back(r.client->with_directory(p.path));
    return out;
}

// Pinned first, then the active session, then the one in the split view; repeats stay.
std::vector<std::string> listed_always(Root const& r)
{
    // Repeats do no harm, since `list_sessions` looks in the merged list before it asks for an id.
    std::vector<std::string> out(r.model.pinned.begin(), r.model.pinned.end());
    if (r.model.active_session_id)
        out.push_back(*r.model.active_session_id);
    if (r.model.split.side_id)
        out.push_back(*r.model.split.side_id);
    return out;
}

// `client` is bound to the directory the session was made in: the worktree's when there is one,
// else that of the client passed in.
struct NewSession {
    qvx_api::Session session;
    qvx_api::Client client;
    std::optional<settings::SavedWorktree> worktree;
};

// Makes the worktree first, so the session can be created inside it. A worktree that fails ends
// the call before any session exists.
std::expected<NewSession, std::string> new_session(
    qvx_api::Client client, std::string const& folder, bool worktree, std::optional<std::string> title)
{
    std::optional<settings::SavedWorktree> saved;
    if (worktree) {
        auto made = client.create_worktree();
        if (!made)
            return std::unexpected("Could not create a worktree: " + made.error().text());
        // Rebinds this function's own copy of the client; the caller's stays on the project
        // folder.
        client = client.with_directory(made->directory);
        saved = settings::SavedWorktree { folder, made->directory, made->branch };
    }
    auto session = client.create_session(std::move(title));
    if (!session) {
        // The worktree was made for this session alone, so it goes when the session cannot be
        // made. The result of the removal is ignored, and the caller hears the session's error.
        if (saved)
            (void)::remove_worktree_dir(*saved);
        return std::unexpected("cannot create session: " + session.error().text());
    }
    return NewSession { std::move(*session), std::move(client), std::move(saved) };
}

// Holds copies of what the thread needs, the folder clients and listed ids included, so `run` does
// not touch `Root` while the window goes on changing it.
struct StartJob {
    Reply reply;
    bool from_window = false; // nobody waits for the reply: the window shows what failed
    std::string folder;
    bool worktree = false;
    std::optional<model::StartPrompt> start;
    qvx_api::PermissionMode mode;
    qvx_api::Client client;
    MsgTx tx;
    std::vector<qvx_api::Client> folders;
    std::vector<std::string> always;

    // Reports in a fixed order: the worktree if one was made, the session, then the prompt or the
    // selection, and the full listing last, as that may take long and nothing else should wait for
    // it.
    void run()
    {
        auto made = new_session(client, folder, worktree, std::nullopt);
        if (!made) {
            // A start with a prompt hands the prompt back with the error, so its text is not lost.
            // Without one, the window is told only when it asked itself or a worktree was wanted.
            // The reply is answered in each case.
            if (start)
                tx.send(Msg::StartFailed { std::move(*start), made.error() });
            else if (worktree || from_window)
                tx.send(Msg::CommandFailed { made.error() });
            answer(reply, err(made.error()));
            return;
        }
        auto session = std::move(made->session);
        if (made->worktree)
            tx.send(Msg::WorktreeMade { session.id, *made->worktree });
        // The default mode needs no request. If the engine refuses another mode, the session is
        // kept as it was created and the refusal is only logged. When the engine accepts but names
        // no mode in its answer, the one asked for is recorded.
        if (mode != qvx_api::PermissionMode::default_) {
            if (auto set = made->client.set_permission_mode(session.id, mode))
                session.permission_mode = set->permission_mode.value_or(mode);
            else
                std::fprintf(stderr, "cannot set the new session's permission mode: %s\n", set.error().text().c_str());
        }
        // Copied because `session` may be moved into the listing below, while the id is still
        // compared there.
        std::string id = session.id;
        tx.send(Msg::SessionMade { session });
        if (start) {
            tx.send(Msg::Started { std::move(reply), id, std::move(*start) });
        } else {
            // With no prompt to send, the new session is selected through the ordinary command,
            // and the reply travels with it, so the caller is answered by that command.
            base::json::Object args;
            args["id"] = id;
            tx.send(Msg::Automation { std::move(reply), model::Command::parse("select_session", args) });
        }
        // A failed listing changes nothing: the row of `SessionMade` is already there, and the
        // new session alone must not replace the sidebar.
        auto list = jobs::list_sessions(folders, always);
        if (!list)
            return;
        // The folders asked may not list the new session, for example when it lives in a worktree.
        // It is then put in front, so this listing does not drop the row already shown.
        if (std::none_of(list->begin(), list->end(), [&](auto const& s) { return s.id == id; }))
            list->insert(list->begin(), std::move(session));
        tx.send(Msg::Sessions { std::move(*list) });
    }
};

// Starts a job, or reports that no thread could start.
template<class F>
bool start_job(char const* what, F&& fn)
{
    // `what` completes the logged sentence, as in "cannot list the sessions: ...". The caller must
    // undo any state it set for the job when this returns false.
    if (spawn_detached(std::forward<F>(fn)))
        return true;
    std::fprintf(stderr, "cannot %s: %s\n", what, no_thread_text);
    return false;
}

}

void Root::refresh_sessions()
{
    // One listing runs at a time. Calls made meanwhile only raise a flag, so five of them ask for
    // one more listing, not five.
    if (sessions_loading) {
        sessions_again = true;
        return;
    }
    auto folders = folder_clients(*this);
    if (folders.empty() || !tx)
        return;
    // Stays set after this method returns, and is cleared here only when no thread could start.
    // The job sends its message even when no folder answered, so the end of a listing is always
    // reported.
    sessions_loading = true;
    if (!start_job("list the sessions", [folders = std::move(folders), always = listed_always(*this), t = *tx]() mutable {
            t.send(Msg::SessionsListed { jobs::list_sessions(folders, always) });
        }))
        sessions_loading = false;
}

// Returns nothing when the job has started, and the answer then comes through the reply. A
// returned value is an error, and means that no session was asked for.
std::optional<base::json::Value> Root::create_session_in(
    std::string folder, bool worktree, std::optional<model::StartPrompt> start, std::optional<Reply> reply)
{
    if (!client)
        return err("server not ready");
    // `StartJob` needs a reply to answer in any case. When the caller gave none, this one stands
    // in; its receiving end goes with this method, so nobody reads it, and `from_window` makes
    // failures show up as messages.
    auto [fallback, fallback_rx] = reply_channel();
    bool from_window = !reply;
    StartJob job { reply ? std::move(*reply) : std::move(fallback), from_window, folder, worktree, std::move(start), model.mode,
        client->with_directory(folder), tx ? *tx : base::channel<Msg>().first, folder_clients(*this), listed_always(*this) };
    auto shared = std::make_shared<StartJob>(std::move(job));
    if (!spawn_detached([shared] { shared->run(); })) {
        // Nothing was started: the caller keeps what it holds and reports the error.
        return err(no_thread_text);
    }
    return std::nullopt;
}

// Loads the active session's messages, at most one load at a time for the same session. Switching
// to another session does not wait: the new load takes over the slot, while the older thread runs
// on and sends messages that carry its own id.
void Root::refresh_transcript()
{
    if (!model.active_session_id)
        return;
    auto const& id = *model.active_session_id;
    auto c = client_for(id);
    if (!c || !tx)
        return;
    // The running load may have read the messages before the change that led to this call, so a
    // further load is noted instead of being skipped.
    if (coalesced.session_id == id) {
        coalesced.again = true;
        return;
    }
    coalesced.session_id = id;
    coalesced.again = false;
    held_events.clear();
    loading_session = id;
    // Without an entry for the session no limit is sent, and the whole transcript is asked for.
    std::optional<std::uint64_t> limit;
    if (auto it = message_limits.find(id); it != message_limits.end())
        limit = it->second;
    bool started = start_job("load the transcript", [c = std::move(*c), t = *tx, id, store = store_folder, limit]() mutable {
        // The local copy, when there is one, goes out first, marked true, so there is something to
        // show before the server answers. The server's version follows, marked false.
        if (store) {
            auto local = qvx_api::store::local_messages(*store, id, limit ? std::optional<std::size_t>(*limit) : std::nullopt);
            if (local)
                t.send(Msg::TranscriptLoaded { id, base::json::Value(std::move(local->messages)), true, local->older_left_out });
        }
        velquin::types::SessionMessagesQuery query;
        if (limit)
            query.limit = static_cast<double>(*limit);
        auto read = qvx_api::read<base::json::Value>(block_on(c.sdk(), c.sdk().client.session().messages(id, query)));
        std::optional<base::json::Value> messages;
        bool more = false;
        if (read) {
            // A full page is taken to mean that older messages may remain: with a limit of 100,
            // 100 messages give true and 99 give false. It must be worked out before the array is
            // moved away.
            more = read->is_array() && limit && read->get_array().size() >= *limit;
            messages = std::move(*read);
        }
        // Sent after a failed read too, then without messages, so the receiver learns that the
        // load is over.
        t.send(Msg::TranscriptLoaded { id, std::move(messages), false, more });
    });
    if (!started) {
        // Without this, later calls for the session would wait on a load that never began.
        coalesced.session_id.reset();
        loading_session.reset();
    }
}

// Reads the side session in full, with no limit and no merging of repeated calls. A failed read
// sends nothing.
void Root::refresh_split()
{
    auto const& side = model.split.side_id;
    if (!side || !tx)
        return;
    auto c = client_for(*side);
    if (!c)
        return;
    (void)start_job("load the split view", [c = std::move(*c), t = *tx, id = *side]() mutable {
        auto read = qvx_api::read<base::json::Value>(
            block_on(c.sdk(), c.sdk().client.session().messages(id, velquin::types::SessionMessagesQuery {})));
        if (read)
            t.send(Msg::Transcript { id, std::move(*read) });
    });
}

void Root::open_project(std::string path, Reply reply, bool picked)
{
    if (!tx) {
        answer(reply, err("open_project needs a path"));
        return;
    }
    // The folder is checked on the thread, so a slow disk does not hold up the caller. `reply` is
    // copied, not moved, because it is still needed below if the thread cannot start.
    auto started = start_job("open the project", [path = std::move(path), base = model.active_project, reply, picked, t = *tx]() mutable {
        auto trimmed = std::string(base::text::trim(path));
        // Stands as the result for a blank path; otherwise one of the branches below replaces it.
        Outcome<std::string> result = std::unexpected(std::string("open_project needs a path"));
        if (!trimmed.empty()) {
            std::filesystem::path target;
            // Only a bare tilde or one followed by a slash means the home folder. "~name/x" is
            // taken as an ordinary relative path.
            bool tilde = trimmed == "~" || trimmed.starts_with("~/") || trimmed.starts_with("~\\");
            if (tilde) {
                char const* home = std::getenv("HOME");
                if (!home)
                    home = std::getenv("USERPROFILE");
                if (home) {
                    // The slashes must go before the join, since joining an absolute path discards
                    // the left side: "~/src" becomes "src" and lands under the home folder, where
                    // "/src" would replace it.
                    auto rest = std::string_view(trimmed).substr(1);
                    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
                        rest.remove_prefix(1);
                    target = std::filesystem::path(home) / rest;
                } else
                    target = trimmed;
            } else
                target = std::filesystem::path(base) / trimmed;
            // A relative path has been joined to the active project by now, while an absolute one
            // has replaced it in that join.
            auto folder = model::canonical_folder(target.string());
            if (!folder)
                result = std::unexpected(core::fill("Cannot open {}: {}", trimmed, folder.error().message()));
            else if (std::error_code ec; !std::filesystem::is_directory(*folder, ec))
                result = std::unexpected(core::fill("{} is not a folder", trimmed));
            else
                result = base::text::lossy_utf8(*folder);
        }
        t.send(Msg::ProjectOpened { std::move(result), std::move(reply), picked });
    });
    if (!started)
        answer(reply, err(no_thread_text));
}

// The session's messages from the server, as its message list.
Outcome<base::json::Array> jobs::messages_of(qvx_api::Client const& c, std::string const& id)
{
    auto read = qvx_api::read<base::json::Value>(
        block_on(c.sdk(), c.sdk().client.session().messages(id, velquin::types::SessionMessagesQuery {})));
    if (!read)
        return std::unexpected(read.error().text());
    // A reply that is not an array counts as no messages, so a fork or rewind at a message then
    // fails with "no such message".
    if (!read->is_array())
        return base::json::Array {};
    return std::move(read->get_array());
}

namespace {

// The result points into `messages` and is valid only as long as that array is. Entries without a
// text id are passed over.
base::json::Value const* find_message(base::json::Array const& messages, std::string_view id)
{
    for (auto const& m : messages) {
        boost::system::error_code ec;
        auto const* got = m.find_pointer("/info/id", ec);
        if (got && got->is_string() && got->get_string() == id)
            return &m;
    }
    return nullptr;
}

std::string member_text(base::json::Value const& v, char const* pointer)
{
    // With an error code the lookup gives null for a missing member instead of throwing. A
    // missing, non-text or empty member all read as empty text.
    boost::system::error_code ec;
    auto const* got = v.find_pointer(pointer, ec);
    return got && got->is_string() ? std::string(got->get_string()) : std::string();
}

// The text parts of a message, joined by line breaks.
std::string text_of(base::json::Value const& message)
{
    std::string out;
    boost::system::error_code ec;
    auto const* parts = message.find_pointer("/parts", ec);
    if (!parts || !parts->is_array())
        return out;
    // A flag rather than a test for empty output, so an empty first part still gets its line
    // break: "" and "b" give a line break and "b". Parts of other types add nothing, not even a
    // break.
    bool first = true;
    for (auto const& p : parts->get_array()) {
        if (member_text(p, "/type") != "text")
            continue;
        if (!first)
            out += '\n';
        out += member_text(p, "/text");
        first = false;
    }
    return out;
}

}

// Checks what it can at once and returns the error; the requests to the engine run on a thread.
// Returning nothing means that thread has started and will answer with `Forked` or `Reverted`,
// which carry the reply.
std::optional<base::json::Value> Root::start_history_edit(model::Command command, Reply reply)
{
    using C = model::Command;
    if (auto const* fork = command.get_if<C::ForkSession>()) {
        auto target = model.fork_target();
        if (!target)
            return err(target.error());
        auto c = client_for(target->session_id);
        if (!c || !tx)
            return err("server not ready");
        if (!spawn_detached([c = std::move(*c), t = std::move(*target), message = fork->message_id, reply, tx = *tx]() mutable {
                auto outcome = [&]() -> Outcome<qvx_api::Session> {
                    // A given message is looked up first, so an unknown id fails before a fork is
                    // made. Without one the fork goes straight to the engine.
                    if (message) {
                        auto list = jobs::messages_of(c, t.session_id);
                        if (!list)
                            return std::unexpected(list.error());
                        if (!find_message(*list, *message))
                            return std::unexpected(core::fill("no such message in the active session: {}", *message));
                    }
                    auto forked = c.fork_session(t.session_id, message);
                    if (!forked)
                        return std::unexpected("Could not fork the session: " + forked.error().text());
                    // The title is a nicety: if it cannot be set, the fork still counts and keeps
                    // the title the engine gave it.
                    if (c.update_session_title(forked->id, t.title))
                        forked->title = t.title;
                    return std::move(*forked);
                }();
                tx.send(Msg::Forked { std::move(reply), std::move(outcome) });
            }))
            return err(no_thread_text);
        return std::nullopt;
    }
    if (auto const* rewind = command.get_if<C::Rewind>()) {
        auto target = model.rewind_target();
        if (!target)
            return err(target.error());
        auto c = client_for(*target);
        if (!c || !tx)
            return err("server not ready");
        if (!spawn_detached([c = std::move(*c), id = *target, message = rewind->message_id, reply, tx = *tx]() mutable {
                // Declared outside the inner function so it can travel in the message. It is read
                // before the rewind, so a refused rewind still carries the prompt's text, while a
                // failed lookup carries none.
                std::optional<std::string> prompt;
                auto outcome = [&]() -> Outcome<qvx_api::Session> {
                    auto list = jobs::messages_of(c, id);
                    if (!list)
                        return std::unexpected(list.error());
                    auto const* found = find_message(*list, message);
                    if (!found)
                        return std::unexpected(core::fill("no such message in the active session: {}", message));
                    // Only a user message holds a prompt to give back, so other roles are refused
                    // before anything is rewound.
                    if (member_text(*found, "/info/role") != "user")
                        return std::unexpected(core::fill("not a user message: {}", message));
                    prompt = text_of(*found);
                    auto reverted = c.revert(id, message, std::nullopt);
                    if (!reverted)
                        return std::unexpected("Could not rewind: " + reverted.error().text());
                    return std::move(*reverted);
                }();
                tx.send(Msg::Reverted { std::move(reply), id, std::move(outcome), std::move(prompt) });
            }))
            return err(no_thread_text);
        return std::nullopt;
    }
    if (command.is<C::UndoRewind>()) {
        auto const& active = model.active_session_id;
        // Only a session with a recorded rewind can be undone, so the engine is not asked
        // otherwise.
        if (!active || !model.reverts.contains(*active))
            return err("nothing to undo");
        auto c = client_for(*active);
        if (!c || !tx)
            return err("server not ready");
        if (!spawn_detached([c = std::move(*c), id = *active, reply, tx = *tx]() mutable {
                auto back = qvx_api::read<qvx_api::Session>(block_on(c.sdk(), c.sdk().client.session().unrevert(id)));
                Outcome<qvx_api::Session> outcome = back ? Outcome<qvx_api::Session>(std::move(*back))
                                                         : std::unexpected("Could not undo the rewind: " + back.error().text());
                // Uses the same message as a rewind, but without a prompt, as there is no text to
                // give back.
                tx.send(Msg::Reverted { std::move(reply), id, std::move(outcome), std::nullopt });
            }))
            return err(no_thread_text);
        return std::nullopt;
    }
    return err("not a fork or rewind");
}
