// Worker jobs of prompts and answers: posting a prompt (a refused one comes back to its
// composer), the held prompt of a new session, deleting a session, permission, plan and
// question replies, and the permission mode.

#include <app/changes/git.hpp>
#include <app/conversation/attach.hpp>
#include <app/core/jobs.hpp>
#include <app/core/threads.hpp>
#include <app/shell/root.hpp>

#include <api/read.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/question.hpp>
#include <sdk/gen/api/session.hpp>

#include <base/result.hpp>
#include <base/text.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using velquin::api::block_on;

// The files as sent: pictures' data URLs are made now, from their files, and go with the prompt.
Outcome<std::vector<qvx_api::FileAttachment>> files_of(std::vector<model::Attachment> const& attachments)
{
    std::vector<qvx_api::FileAttachment> out;
    for (auto const& a : attachments)
        out.push_back(TRY(attachments::sent(a)));
    return out;
}

// Why a prompt cannot go yet, as its refusal's toast says it.
std::string not_ready_text(model::Server const& server)
{
    if (server.status == model::ServerStatus::error)
        return "server not ready: " + server.error.value_or("the engine did not start");
    return "server not ready: velquin is still starting";
}

std::optional<qvx_api::ModelRef> chosen_model(model::ViewModel const& m)
{
    if (auto text = m.chosen_model_for_active())
        return qvx_api::ModelRef::parse(*text);
    return std::nullopt;
}

}

namespace jobs {

// The worktree goes only with a session the engine deleted; otherwise its record comes back.
bool delete_session(qvx_api::Client c, std::string id, std::optional<settings::SavedWorktree> worktree,
    Worktree fate, MsgTx tx)
{
    return spawn_detached(
        [c = std::move(c), id = std::move(id), worktree = std::move(worktree), fate, tx]() mutable {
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
                tx.send(Msg::CommandFailed {
                    base::text::fill("Could not remove the worktree {}: {}", worktree->directory, *e) });
        });
}

}

void Root::post_prompt(qvx_api::Client c, std::string session_id, std::string text,
    std::vector<model::Attachment> attachments, std::optional<Reply> reply)
{
    auto model_ref = chosen_model(model);
    auto agent = model.chosen_agent_for_active();
    std::optional<MsgTx> t = tx;
    auto started = spawn_detached(
        [c = std::move(c), id = session_id, text, attachments, model_ref, agent, reply, t]() mutable {
            if (t)
                jobs::await_stream(c, *t);
            double sent_at = model::now_ms();
            auto files = files_of(attachments);
            std::string why;
            if (files) {
                auto posted = c.prompt_with_extras(id, text, std::move(*files), model_ref, agent, {});
                if (posted) {
                    answer(reply, ok());
                    return;
                }
                why = posted.error().text();
                if (qvx_api::unconfirmed(posted.error())) {
                    // It may run yet: offered again as unsent, it would run twice.
                    std::fprintf(stderr, "the engine has not confirmed the prompt: %s\n", why.c_str());
                    answer(reply, err("the engine has not confirmed the prompt: " + why));
                    if (t)
                        t->send(Msg::PromptUnconfirmed {
                            RefusedPrompt { id, std::move(text), std::move(attachments), why }, sent_at });
                    return;
                }
            } else {
                why = files.error();
            }
            std::fprintf(stderr, "cannot send the prompt: %s\n", why.c_str());
            answer(reply, err("cannot send the prompt: " + why));
            // The composer was emptied when the prompt left: give it back.
            if (t)
                t->send(Msg::PromptRefused {
                    RefusedPrompt { id, std::move(text), std::move(attachments), why } });
        });
    if (started)
        return;
    answer(reply, err(no_thread_text));
    if (tx)
        tx->send(Msg::PromptRefused { RefusedPrompt {
            std::move(session_id), std::move(text), std::move(attachments), no_thread_text } });
}

std::optional<base::json::Value> Root::start_from_composer(Reply reply, ui::Window& window, RootCx& cx)
{
    bool empty = base::text::trim(model.composer().text).empty() && model.composer().attachments.empty();
    if (!client) {
        // Enter says why nothing was sent: the engine's own error where it failed to start.
        if (!empty)
            show_toast(not_ready_text(model.server()), window, cx);
        return err("server not ready");
    }
    if (empty)
        return err("composer is empty");
    model::StartPrompt held { {}, model.take_attachments() };
    held.text = model.take_composer();
    if (auto answered = create_session_in(model.active_project(), false, held, std::move(reply))) {
        model.restore_start_prompt(std::move(held));
        composer.changed(*this);
        show_toast("Could not start a session", window, cx);
        return answered;
    }
    return std::nullopt;
}

base::json::Value Root::clear_session(ui::Window& window, RootCx& cx)
{
    Start::Clear clear { { model.take_composer(), {} }, model.active_session_id() };
    // No reply: nobody waits for it, so a start that fails later is told in the window.
    auto answered = create_session_in(model.active_project(), false, Start(clear), std::nullopt);
    if (!answered)
        return ok();
    model.restore_start_prompt(std::move(clear.taken));
    composer.changed(*this);
    auto const* object = answered->if_object();
    auto const* error = object ? object->if_contains("error") : nullptr;
    if (error && error->is_string())
        show_toast(
            base::text::fill("Could not start a session: {}", std::string(error->get_string())), window, cx);
    return std::move(*answered);
}

void Root::started(std::string session_id, model::StartPrompt prompt, std::optional<Reply> reply,
    ui::Window& window, RootCx& cx)
{
    base::json::Object args;
    args["id"] = session_id;
    auto selected = execute(model::Command::parse("select_session", args), window, cx);
    model.restore_start_prompt(std::move(prompt));
    // The composer holds other text now: its suggestions follow it.
    composer.changed(*this);
    auto active = active_client();
    auto refuse = [&](base::json::Value value) {
        publish(window, cx);
        answer(reply, std::move(value));
    };
    if (!active)
        return refuse(err("the new session is not active"));
    auto const* object = selected.if_object();
    auto const* okay = object ? object->if_contains("ok") : nullptr;
    if (!okay || !okay->is_bool() || !okay->get_bool())
        return refuse(std::move(selected));
    if (conversation::Composer::command(model)) {
        // Now that a session is active, send runs the slash command.
        auto answered = execute(model::Command::Send {}, window, cx);
        return refuse(std::move(answered));
    }
    std::vector<model::Attachment> attachments = model.take_attachments();
    auto text = model.take_composer();
    post_prompt(
        std::move(active->first), active->second, std::move(text), std::move(attachments), std::move(reply));
    publish(window, cx);
}

base::json::Value Root::reply_permission(qvx_api::PermissionReply reply, std::optional<std::string> scope)
{
    auto const& pending = model.pending().permission;
    if (!pending)
        return err("no pending permission");
    auto c = client_for(pending->session_id);
    if (!c || !tx)
        return err("server not ready");
    auto request = *pending;
    if (!spawn_detached([c = std::move(*c), id = request.id, reply, scope, t = *tx]() mutable {
            if (!c.reply_permission(id, reply, scope))
                t.send(Msg::ReplyFailed {});
        }))
        return err(no_thread_text);
    model.forget_permission(request.session_id, request.id);
    return ok();
}

base::json::Value Root::answer_question(std::optional<std::vector<std::vector<std::string>>> answers)
{
    auto const& pending = model.pending().question;
    if (!pending)
        return err("no pending question");
    auto c = client_for(pending->session_id);
    if (!c || !tx)
        return err("server not ready");
    auto request = *pending;
    if (!spawn_detached(
            [c = std::move(*c), id = request.id, answers = std::move(answers), t = *tx]() mutable {
                bool ok = answers
                    ? c.reply_question(id, std::move(*answers)).has_value()
                    : qvx_api::done(block_on(c.sdk(), c.sdk().client.question().reject(id))).has_value();
                if (!ok)
                    t.send(Msg::ReplyFailed {});
            }))
        return err(no_thread_text);
    model.forget_question(request.session_id, request.id);
    // The card's answers in progress go with it.
    composer.forget_draft(request.id);
    return ok();
}

base::json::Value Root::plan_reply(bool approve, std::optional<std::string> feedback)
{
    auto const* plan = model.pending_plan_request();
    if (!plan)
        return err("no pending plan");
    auto c = client_for(plan->session_id);
    if (!c || !tx)
        return err("server not ready");
    auto request = *plan;
    auto kind = approve ? qvx_api::PermissionReply::once : qvx_api::PermissionReply::reject;
    if (!spawn_detached(
            [c = std::move(*c), id = request.id, kind, feedback = std::move(feedback), t = *tx]() mutable {
                if (auto r = c.reply_permission(id, kind, std::move(feedback)); !r) {
                    std::fprintf(stderr, "cannot answer the plan: %s\n", r.error().text().c_str());
                    t.send(Msg::ReplyFailed {});
                }
            }))
        return err(no_thread_text);
    model.forget_permission(request.session_id, request.id);
    if (approve) {
        if (auto mode = model.leave_plan())
            return set_permission_mode(*mode);
    }
    return ok();
}

base::json::Value Root::set_permission_mode(qvx_api::PermissionMode mode)
{
    overlays.close_popover(Popover::mode_menu);
    if (!model.active_session_id()) {
        model.set_next_mode(mode);
        return ok();
    }
    auto id = *model.active_session_id();
    auto c = client_for(id);
    if (!c || !tx)
        return err("server not ready");
    auto previous = model.set_session_mode(id, mode);
    if (!spawn_detached([c = std::move(*c), id, mode, previous, t = *tx]() mutable {
            if (auto r = c.set_permission_mode(id, mode); !r) {
                std::fprintf(stderr, "cannot set the permission mode: %s\n", r.error().text().c_str());
                t.send(Msg::ModeFailed { id, mode, previous });
            }
        })) {
        // Nothing reached the engine: the session keeps its mode.
        model.session_mode_failed(id, mode, previous);
        return err(no_thread_text);
    }
    return ok();
}

base::json::Value Root::set_model(std::string_view id)
{
    if (auto set = model.set_model(id); !set)
        return err(set.error());
    (void)composer.close_model_picker(*this);
    return ok();
}

base::json::Value Root::set_agent(std::string_view name)
{
    auto set = model.set_agent(name);
    if (!set)
        return err(set.error());
    (void)composer.close_agent_picker(*this);
    if (*set)
        return set_permission_mode(**set);
    return ok();
}
