// Worker jobs of sessions' starts and ends: the held prompt of a new session (the composer posts
// it), the composer's "/clear", deleting a session.

#include <app/changes/git.hpp>
#include <app/core/jobs.hpp>
#include <app/core/threads.hpp>
#include <app/model/viewmodel.hpp>
#include <app/shell/root.hpp>

#include <api/read.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/session.hpp>

#include <base/text.hpp>

#include <cstdio>

using velquin::api::block_on;

namespace jobs {

// The worktree goes only with a session the engine deleted; otherwise its record comes back.
bool delete_session(qvx_api::Client c, std::string id, std::optional<settings::SavedWorktree> worktree,
    Worktree fate, MsgTx tx)
{
    return spawn_detached([c = std::move(c), id = std::move(id), worktree = std::move(worktree), fate,
                              tx]() mutable {
        bool ok = qvx_api::done(block_on(c.sdk(), c.sdk().client.session().delete_(id))).has_value();
        tx.send(Msg::Deleted { id, ok });
        if (!worktree)
            return;
        if (!ok) {
            tx.send(Msg::WorktreeMade { id, std::move(*worktree) });
            return;
        }
        if (fate == Worktree::keep)
            return;
        if (auto e = remove_worktree_dir(*worktree))
            tx.send(Msg::CommandFailed { base::Error(
                base::text::fill("Could not remove the worktree {}", worktree->directory), std::move(*e)) });
    });
}

}

std::optional<base::json::Value> Root::start_session(model::StartPrompt held, Reply reply)
{
    return create_session_in(
        session_list().active_project(), false, Start(std::move(held)), std::move(reply));
}

std::optional<base::json::Value> Root::clear_session(model::StartPrompt const& taken)
{
    // No reply: nobody waits for it, so a start that fails later is told in the window.
    return create_session_in(session_list().active_project(), false,
        Start(Start::Clear { taken, active_session().active_session_id() }), std::nullopt);
}

void Root::started(std::string session_id, model::StartPrompt prompt, std::optional<Reply> reply,
    ui::Window& window, RootCx& cx)
{
    base::json::Object args;
    args["id"] = session_id;
    auto selected = execute(model::Command::parse("select_session", args), window, cx);
    composer_record().restore_start_prompt(std::move(prompt));
    // The composer holds other text now: its suggestions follow it.
    composer.changed(*this);
    auto refuse = [&](base::json::Value value) {
        publish(window, cx);
        answer(reply, std::move(value));
    };
    if (!active_client())
        return refuse(err("the new session is not active"));
    auto const* object = selected.if_object();
    auto const* okay = object ? object->if_contains("ok") : nullptr;
    if (!okay || !okay->is_bool() || !okay->get_bool())
        return refuse(std::move(selected));
    // The composer's room sends what the new session now holds, as its Send would.
    (void)composer.send_to_active(*this, std::move(reply), window, cx);
    publish(window, cx);
}
