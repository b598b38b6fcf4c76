// Composer, prompt and reply commands: the composer's text and attachments, sending,
// answers to permissions, questions and plans, the session's model, agent and mode, code
// blocks and review comments.

#include <app/shell/commands/exec.hpp>

#include <app/markdown/renderer.hpp>
#include <app/model/suggest.hpp>
#include <app/widgets/text_field.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

#include <utility>

namespace commands {

namespace {

    // The reject case leaves the switch by break and shares the return after it, so a value
    // outside the three enumerators also ends as a rejection and not as a grant.
    qvx_api::PermissionReply reply_of(C::Reply reply)
    {
        switch (reply) {
        case C::Reply::once:
            return qvx_api::PermissionReply::once;
        case C::Reply::always:
            return qvx_api::PermissionReply::always;
        case C::Reply::reject:
            break;
        }
        return qvx_api::PermissionReply::reject;
    }

}

Value Exec::operator()(C::SetComposer& c)
{
    // The model holds the new text before the composer is told of the change; accepting a
    // suggestion keeps the same order.
    r.model.set_composer_text({}, std::move(c.text));
    r.composer.changed(r);
    return ok();
}

Value Exec::operator()(C::AcceptSuggestion& c)
{
    // A missing index goes on as nullopt, which leaves it to the model to settle which suggestion
    // is meant.
    auto accepted = r.model.accept_suggestion(c.index ? std::optional<std::size_t>(*c.index) : std::nullopt);
    if (!accepted)
        return err(accepted.error());
    // An accepted suggestion is either new text, which replaces the composer's text as a whole, or
    // a command. The std::get further down relies on there being no third kind, since it would
    // throw for one.
    if (auto* text = std::get_if<model::NewComposerText>(&*accepted)) {
        r.model.set_composer_text({}, std::move(text->text));
        r.composer.changed(r);
        return ok();
    }
    // A command accepted runs as its name sent from the composer would; what follows the name
    // typed so far is its argument.
    auto const& name = std::get<model::RunSlashCommand>(*accepted).name;
    // Text that does not split as a command gives an empty argument. The rest is copied into its
    // own string before the call, so the argument does not depend on the composer's text staying
    // as it is while the command runs.
    auto split = suggest::split_command(r.model.composer().text);
    return r.composer.run_slash_command(r, name, split ? std::string(split->rest) : std::string(), w, cx);
}

Value Exec::operator()(C::FocusComposer&)
{
    r.composer.request_focus();
    r.note_focus("composer");
    w.refresh();
    return ok();
}

Value Exec::operator()(C::AttachFile& c)
{
    // The receiving end is a local that dies on return, so the ok below is given whatever becomes
    // of the file, and the outcome does not reach this caller.
    auto [reply, rx] = reply_channel();
    conversation::Composer::attach_file(r, std::move(c.path), std::move(reply));
    return ok();
}

Value Exec::operator()(C::RemoveAttachment& c)
{
    if (auto removed = r.model.remove_attachment(c.index); !removed)
        return err(removed.error());
    return ok();
}

Value Exec::operator()(C::Send&)
{
    // Without an active client and session the whole start is left to start_from_composer: a value
    // from it is the command's answer, and none counts as ok.
    auto active = r.active_client();
    if (!active) {
        auto [reply, rx] = reply_channel();
        if (auto v = r.start_from_composer(std::move(reply), w, cx))
            return std::move(*v);
        return ok();
    }
    auto& m = r.model;
    // Blank text is refused just when nothing is attached: two spaces with one attachment still go
    // out.
    if (base::text::trim(m.composer().text).empty() && m.composer().attachments.empty())
        return err("composer is empty");
    // This check stands before the two takes, so a slash command runs with the composer's text and
    // attachments still in place.
    if (auto slash = conversation::Composer::command(m))
        return r.composer.run_slash_command(r, std::move(slash->first), std::move(slash->second), w, cx);
    // Both takes empty the composer before the engine has answered; a prompt it refuses is put
    // back later, when the PromptRefused message is applied.
    std::vector<model::Attachment> attachments = m.take_attachments();
    auto text = m.take_composer();
    m.note_send(active->second);
    r.post_prompt(
        std::move(active->first), active->second, std::move(text), std::move(attachments), std::nullopt);
    return ok();
}

Value Exec::operator()(C::PermissionReply& c)
{
    return r.reply_permission(reply_of(c.reply), std::nullopt);
}

Value Exec::operator()(C::PermissionAllowAllSites&)
{
    auto const& pending = r.model.pending().permission;
    // With nothing pending this test passes and reply_permission is left to answer; it stops just
    // an open request of another kind.
    if (pending && pending->permission != "browser")
        return err("the open request is not a browser site question");
    return r.reply_permission(qvx_api::PermissionReply::always, "browser:allow-all");
}

Value Exec::operator()(C::QuestionReply& c)
{
    return r.answer_question(std::move(c.answers));
}
// Shares answer_question with the reply above: no answers at all means the question is rejected.
Value Exec::operator()(C::QuestionReject&)
{
    return r.answer_question(std::nullopt);
}
Value Exec::operator()(C::SetPermissionMode& c)
{
    return r.set_permission_mode(c.mode);
}
Value Exec::operator()(C::SetModel& c)
{
    return r.set_model(c.model);
}
Value Exec::operator()(C::SetAgent& c)
{
    return r.set_agent(c.agent);
}
Value Exec::operator()(C::OpenModelPicker&)
{
    // A list the engine did not give is asked for again.
    r.load_catalogues(Catalogue::models);
    r.composer.open_model_picker(r, w, cx);
    return ok();
}

Value Exec::operator()(C::OpenAgentPicker&)
{
    r.load_catalogues(Catalogue::agents);
    // Unlike the model picker, this one refuses to open without agents or an active session. The
    // catalogue is asked for before the check, so a refused attempt also requests the list.
    if (r.model.settings().agents.empty() || !r.model.active_session_id())
        return err("no agents to pick from");
    r.composer.open_agent_picker(r, w);
    return ok();
}

Value Exec::operator()(C::PlanReply& c)
{
    // A failed answer is an object with an "error" member; the typed feedback then stays in the
    // field for another try.
    auto answered = r.plan_reply(c.approve, std::move(c.feedback));
    // The feedback field is kept for the next plan, without what was typed for this one.
    if (answered.is_object() && !answered.as_object().contains("error"))
        r.composer.clear_plan_feedback(cx.app());
    return answered;
}

Value Exec::operator()(C::CopyCodeBlock& c)
{
    auto const& m = r.model;
    auto find = [&](std::vector<model::Message> const& list) -> model::Message const* {
        for (auto const& msg : list)
            if (msg.id == c.message_id)
                return &msg;
        return nullptr;
    };
    // The main transcript is searched first, so an id present in both panes resolves there.
    auto const* message = find(m.transcript());
    if (!message)
        message = find(m.split().transcript);
    if (!message)
        return err("no such message: " + c.message_id);
    // Counted across the message's text parts in order, as the renderer numbers its code cards.
    std::vector<std::string_view> texts;
    // These are views into the message's own strings, so the transcript must not change until
    // nth_code_block has returned.
    for (auto const& p : message->parts)
        if (auto const* t = p.as<model::TextPart>())
            texts.push_back(t->text);
    auto code = markdown::nth_code_block(texts, static_cast<std::size_t>(c.index));
    if (!code)
        return err("message " + c.message_id + " has no code block " + std::to_string(c.index));
    r.copy_text(std::move(*code), cx);
    return ok();
}

Value Exec::operator()(C::AddDiffComment& c)
{
    if (auto added = r.model.add_comment(std::move(c.comment)); !added)
        return err(added.error());
    return ok();
}

Value Exec::operator()(C::RemoveDiffComment& c)
{
    if (auto removed = r.model.remove_comment(c.index); !removed)
        return err(removed.error());
    return ok();
}

Value Exec::operator()(C::SendReview&)
{
    // Checked before the review is taken, so that without a session the collected comments stay
    // where they are.
    auto active = r.active_client();
    if (!active)
        return err("no active session");
    auto review = r.model.take_review();
    // A refusal leaves here before the banner or the draft is touched.
    if (!review)
        return err(review.error());
    r.model.clear_banner(active->second);
    r.changes.drop_review_draft();
    r.post_prompt(std::move(active->first), active->second, std::move(*review), {}, std::nullopt);
    return ok();
}

}
