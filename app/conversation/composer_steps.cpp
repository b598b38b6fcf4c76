// The composer's steps of the command table: its text and attachments, sending, the answers to
// permissions, questions and plans, the session's model, agent and mode, code blocks and review
// comments.

#include <app/conversation/composer.hpp>

#include <app/markdown/renderer.hpp>
#include <app/model/active_copies.hpp>
#include <app/model/active_session.hpp>
#include <app/model/choices.hpp>
#include <app/model/composer_record.hpp>
#include <app/model/suggest.hpp>
#include <app/model/viewmodel.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

#include <utility>

namespace conversation {

namespace {

    using C = model::Command;
    using Value = base::json::Value;

    // Only once and always grant anything. The reject case shares the final return with any value
    // outside the three, so an unexpected reply refuses the request.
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

Value Composer::run(Services& s, C::SetComposer& c, ui::Window&, RootCx&)
{
    // The text goes into the record before changed runs. changed is handed no text of its own, so
    // the file search it starts has to find the new text already there.
    s.composer_record().set_composer_text({}, std::move(c.text));
    changed(s);
    return ok();
}

Value Composer::run(Services& s, C::AcceptSuggestion& c, ui::Window& w, RootCx& cx)
{
    // Without an index the record is left to choose the row, which is how the accept key calls
    // this. The result is either a new text for the field or the name of a command to run.
    auto accepted = s.composer_record().accept_suggestion(
        c.index ? std::optional<std::size_t>(*c.index) : std::nullopt);
    if (!accepted)
        return err(accepted.error().text());
    if (auto* text = std::get_if<model::NewComposerText>(&*accepted)) {
        s.composer_record().set_composer_text({}, std::move(text->text));
        changed(s);
        return ok();
    }
    // A command accepted runs as its name sent from the composer would; what follows the name
    // typed so far is its argument.
    auto const& name = std::get<model::RunSlashCommand>(*accepted).name;
    // The typed name is dropped in favour of the accepted one and only the rest is kept: with
    // "/rev main" typed and "review" accepted, "review" runs with "main". A text that does not
    // split gives an empty argument.
    auto split = suggest::split_command(s.composer_record().composer().text);
    return run_slash_command(s, name, split ? std::string(split->rest) : std::string(), w, cx);
}

Value Composer::run(Services& s, C::FocusComposer&, ui::Window& w, RootCx&)
{
    // This only leaves a request that a later frame takes up, so the refresh is needed to bring
    // that frame about.
    request_focus();
    s.note_focus("composer");
    w.refresh();
    return ok();
}

Value Composer::run(Services& s, C::AttachFile& c, ui::Window&, RootCx&)
{
    // attach_file needs a Reply, but the receiving end is dropped when this step returns. The ok
    // therefore means that reading has begun on the worker, not that the file was accepted.
    auto [reply, rx] = reply_channel();
    attach_file(s, std::move(c.path), std::move(reply));
    return ok();
}

Value Composer::run(Services& s, C::RemoveAttachment& c, ui::Window&, RootCx&)
{
    if (auto removed = s.composer_record().remove_attachment(c.index); !removed)
        return err(removed.error().text());
    return ok();
}

Value Composer::run(Services& s, C::Send&, ui::Window& w, RootCx& cx)
{
    // With no active client the prompt starts a session of its own. A value from
    // start_from_composer means nothing went and is passed on as the answer; none means the start
    // is under way.
    if (!s.active_client()) {
        auto [reply, rx] = reply_channel();
        if (auto v = start_from_composer(s, std::move(reply), w, cx))
            return std::move(*v);
        return ok();
    }
    auto const& m = s.model();
    // Text of spaces alone counts as empty, yet an attachment without text may be sent.
    // send_to_active does not repeat this check, so its other callers must make sure there is
    // something to send.
    if (base::text::trim(m.composer().text).empty() && m.composer().attachments.empty())
        return err("composer is empty");
    return send_to_active(s, std::nullopt, w, cx);
}

// Each way out settles the reply: a refusal and a slash command answer it here, a prompt hands it
// on to post_prompt.
Value Composer::send_to_active(Services& s, std::optional<Reply> reply, ui::Window& w, RootCx& cx)
{
    auto active = s.active_client();
    if (!active) {
        auto refused = err("the session is not active");
        answer(reply, refused);
        return refused;
    }
    auto& m = s.model();
    // The command is looked for before anything is taken. It matches only with nothing attached,
    // so taking the attachments first would let a prompt with files pass for a command and lose
    // them.
    if (auto slash = command(m)) {
        auto answered = run_slash_command(s, std::move(slash->first), std::move(slash->second), w, cx);
        answer(reply, answered);
        return answered;
    }
    // Taking empties the composer at once. From here on the prompt lives only in the arguments of
    // post_prompt, which gives a refused one back.
    std::vector<model::Attachment> attachments = m.take_attachments();
    auto text = m.take_composer();
    m.note_send(active->second);
    post_prompt(s, std::move(active->first), active->second, std::move(text), std::move(attachments),
        std::move(reply));
    return ok();
}

Value Composer::run(Services& s, C::PermissionReply& c, ui::Window&, RootCx&)
{
    return reply_permission(s, reply_of(c.reply), std::nullopt);
}

Value Composer::run(Services& s, C::PermissionAllowAllSites&, ui::Window&, RootCx&)
{
    // Only a pending request of another kind is turned away here. With none pending the call goes
    // on, and reply_permission decides the answer.
    auto const& pending = s.active_copies().pending().permission;
    if (pending && pending->permission != "browser")
        return err("the open request is not a browser site question");
    return reply_permission(s, qvx_api::PermissionReply::always, "browser:allow-all");
}

Value Composer::run(Services& s, C::QuestionReply& c, ui::Window&, RootCx&)
{
    return answer_question(s, std::move(c.answers));
}
Value Composer::run(Services& s, C::QuestionReject&, ui::Window&, RootCx&)
{
    // A rejection takes the same path as an answer, told apart by having no list at all rather
    // than an empty one.
    return answer_question(s, std::nullopt);
}
Value Composer::run(Services& s, C::SetPermissionMode& c, ui::Window&, RootCx&)
{
    return set_permission_mode(s, c.mode);
}
Value Composer::run(Services& s, C::SetModel& c, ui::Window&, RootCx&)
{
    return set_model(s, c.model);
}
Value Composer::run(Services& s, C::SetAgent& c, ui::Window&, RootCx&)
{
    return set_agent(s, c.agent);
}
Value Composer::run(Services& s, C::OpenModelPicker&, ui::Window& w, RootCx& cx)
{
    // A list the engine did not give is asked for again.
    s.load_catalogues(Catalogue::models);
    open_model_picker(s, w, cx);
    return ok();
}

Value Composer::run(Services& s, C::OpenAgentPicker&, ui::Window& w, RootCx&)
{
    s.load_catalogues(Catalogue::agents);
    // The list is checked straight after it is asked for, so agents that are not in the settings
    // yet give this error and no picker opens.
    if (s.choices().settings().agents.empty() || !s.active_session().active_session_id())
        return err("no agents to pick from");
    open_agent_picker(s, w);
    return ok();
}

Value Composer::run(Services& s, C::PlanReply& c, ui::Window&, RootCx& cx)
{
    // The feedback field is emptied only when the result is an object without "error"; after a
    // failure the user's words stay in the field.
    auto answered = plan_reply(s, c.approve, std::move(c.feedback));
    // The feedback field is kept for the next plan, without what was typed for this one.
    if (answered.is_object() && !answered.as_object().contains("error"))
        clear_plan_feedback(cx.app());
    return answered;
}

Value Composer::run(Services& s, C::CopyCodeBlock& c, ui::Window&, RootCx& cx)
{
    auto const& m = s.active_session();
    // The pointer found leads into the model's own list, and the views gathered below lead into
    // that message, so neither transcript may change until the code has been copied out.
    auto find = [&](std::vector<model::Message> const& list) -> model::Message const* {
        for (auto const& msg : list)
            if (msg.id == c.message_id)
                return &msg;
        return nullptr;
    };
    auto const* message = find(m.transcript());
    if (!message)
        message = find(m.split().transcript);
    if (!message)
        return err("no such message: " + c.message_id);
    // Counted across the message's text parts in order, as the renderer numbers its code cards.
    std::vector<std::string_view> texts;
    // Parts of other kinds are skipped and do not advance the count: with a block in each of two
    // texts and a tool call between them, the later one is the second block.
    for (auto const& p : message->parts)
        if (auto const* t = p.as<model::TextPart>())
            texts.push_back(t->text);
    auto code = markdown::nth_code_block(texts, static_cast<std::size_t>(c.index));
    if (!code)
        return err("message " + c.message_id + " has no code block " + std::to_string(c.index));
    s.copy_text(std::move(*code), cx);
    return ok();
}

Value Composer::run(Services& s, C::AddDiffComment& c, ui::Window&, RootCx&)
{
    if (auto added = s.model().add_comment(std::move(c.comment)); !added)
        return err(added.error().text());
    return ok();
}

Value Composer::run(Services& s, C::RemoveDiffComment& c, ui::Window&, RootCx&)
{
    if (auto removed = s.model().remove_comment(c.index); !removed)
        return err(removed.error().text());
    return ok();
}

Value Composer::run(Services& s, C::SendReview&, ui::Window&, RootCx&)
{
    // The session is checked before the review is taken, so without one the comments stay where
    // they are.
    auto active = s.active_client();
    if (!active)
        return err("no active session");
    auto review = s.model().take_review();
    if (!review)
        return err(review.error().text());
    // Reached only once the review was taken. The banner and the draft go before posting, and with
    // no reply passed the ok says only that the review was handed over.
    s.model().clear_banner(active->second);
    s.drop_review_draft();
    post_prompt(s, std::move(active->first), active->second, std::move(*review), {}, std::nullopt);
    return ok();
}

}
