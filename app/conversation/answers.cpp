// The answers to the pending requests and the session's choices, each sent on a worker: a
// permission, a question, a plan, the permission mode, the model and the agent.

#include <app/conversation/composer.hpp>

#include <app/core/threads.hpp>
#include <app/model/active_copies.hpp>
#include <app/model/viewmodel.hpp>

#include <api/read.hpp>

#include <sdk/gen/api/blocking.hpp>
#include <sdk/gen/api/question.hpp>

#include <cstdio>

namespace conversation {

using velquin::api::block_on;

// An ok result says only that a worker took the reply; a reply that then fails comes back later as
// `Msg::ReplyFailed`.
base::json::Value Composer::reply_permission(
    Services& s, qvx_api::PermissionReply reply, std::optional<std::string> scope)
{
    auto const& pending = s.active_copies().pending().permission;
    if (!pending)
        return err("no pending permission");
    auto c = s.client_for(pending->session_id);
    if (!c || !s.tx())
        return err("server not ready");
    // The worker and the forgetting below both need the ids, so they use an own copy and not
    // `pending`.
    auto request = *pending;
    if (!spawn_detached([c = std::move(*c), id = request.id, reply, scope, t = *s.tx()]() mutable {
            if (!c.reply_permission(id, reply, scope))
                t.send(Msg::ReplyFailed {});
        }))
        return err(no_thread_text);
    // Reached only once the worker has started: when no thread can be had, the request stays
    // pending and can be answered again.
    s.model().forget_permission(request.session_id, request.id);
    return ok();
}

// No `answers` at all turns the question down; a present list is sent as the reply, even when it
// is empty.
base::json::Value Composer::answer_question(
    Services& s, std::optional<std::vector<std::vector<std::string>>> answers)
{
    auto const& pending = s.active_copies().pending().question;
    if (!pending)
        return err("no pending question");
    auto c = s.client_for(pending->session_id);
    if (!c || !s.tx())
        return err("server not ready");
    auto request = *pending;
    if (!spawn_detached(
            [c = std::move(*c), id = request.id, answers = std::move(answers), t = *s.tx()]() mutable {
                // Waiting with `block_on` is fine here, since this runs on the worker. Both
                // branches are brought down to one bool, so a failed reply and a failed rejection
                // are reported alike.
                bool ok = answers
                    ? c.reply_question(id, std::move(*answers)).has_value()
                    : qvx_api::done(block_on(c.sdk(), c.sdk().client.question().reject(id))).has_value();
                if (!ok)
                    t.send(Msg::ReplyFailed {});
            }))
        return err(no_thread_text);
    s.model().forget_question(request.session_id, request.id);
    // The card's answers in progress go with it.
    forget_draft(request.id);
    return ok();
}

// A plan is answered as a permission: approval becomes `once`, refusal `reject`, and the feedback
// goes along with either.
base::json::Value Composer::plan_reply(Services& s, bool approve, std::optional<std::string> feedback)
{
    auto const* plan = s.model().pending_plan_request();
    if (!plan)
        return err("no pending plan");
    auto c = s.client_for(plan->session_id);
    if (!c || !s.tx())
        return err("server not ready");
    auto request = *plan;
    auto kind = approve ? qvx_api::PermissionReply::once : qvx_api::PermissionReply::reject;
    if (!spawn_detached([c = std::move(*c), id = request.id, kind, feedback = std::move(feedback),
                            t = *s.tx()]() mutable {
            if (auto r = c.reply_permission(id, kind, std::move(feedback)); !r) {
                std::fprintf(stderr, "cannot answer the plan: %s\n", r.error().text().c_str());
                t.send(Msg::ReplyFailed {});
            }
        }))
        return err(no_thread_text);
    s.model().forget_permission(request.session_id, request.id);
    // Leaving the plan may yield a mode to switch to, which takes a worker of its own. The result
    // of that switch is then returned, so an error here does not mean the approval was not sent.
    if (approve) {
        if (auto mode = s.model().leave_plan())
            return set_permission_mode(s, *mode);
    }
    return ok();
}

// Without an active session the mode is only kept for the next one and no worker starts. Otherwise
// the model changes first and the engine is told afterwards, so a failure has to be undone.
base::json::Value Composer::set_permission_mode(Services& s, qvx_api::PermissionMode mode)
{
    auto& model = s.model();
    // Closed ahead of the checks, so the menu goes away even when an error is returned.
    s.overlays().close_popover(Popover::mode_menu);
    if (!model.active_session_id()) {
        model.set_next_mode(mode);
        return ok();
    }
    auto id = *model.active_session_id();
    auto c = s.client_for(id);
    if (!c || !s.tx())
        return err("server not ready");
    // `previous` is what both failure paths hand back to restore the session's mode.
    auto previous = model.set_session_mode(id, mode);
    if (!spawn_detached([c = std::move(*c), id, mode, previous, t = *s.tx()]() mutable {
            if (auto r = c.set_permission_mode(id, mode); !r) {
                std::fprintf(stderr, "cannot set the permission mode: %s\n", r.error().text().c_str());
                // The message names the session because another one may be active by the time it
                // arrives.
                t.send(Msg::ModeFailed { id, mode, previous });
            }
        })) {
        // Nothing reached the engine: the session keeps its mode.
        model.session_mode_failed(id, mode, previous);
        return err(no_thread_text);
    }
    return ok();
}

// A refused model returns early and leaves the picker open.
base::json::Value Composer::set_model(Services& s, std::string_view id)
{
    if (auto set = s.model().set_model(id); !set)
        return err(set.error().text());
    (void)close_model_picker(s);
    return ok();
}

base::json::Value Composer::set_agent(Services& s, std::string_view name)
{
    auto set = s.model().set_agent(name);
    if (!set)
        return err(set.error().text());
    (void)close_agent_picker(s);
    // `set` has two layers: the outer one tells whether the agent was accepted, the inner one
    // whether a permission mode comes with it. An accepted agent without a mode ends in plain ok.
    if (*set)
        return set_permission_mode(s, **set);
    return ok();
}

}
