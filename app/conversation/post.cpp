// Sending: Send with no session starts one holding the composer's prompt, and a prompt posted on a
// worker once the event stream is there (a refused one comes back to its composer, one the engine
// may have taken is kept aside until its user message arrives); the holds on the stream, shown as
// "Sending…".

#include <app/conversation/attach.hpp>
#include <app/conversation/composer.hpp>

#include <app/core/jobs.hpp>
#include <app/core/threads.hpp>
#include <app/model/clock.hpp>
#include <app/model/viewmodel.hpp>

#include <api/event.hpp>
#include <api/read.hpp>

#include <sdk/types/message.hpp>

#include <base/result.hpp>
#include <base/text.hpp>

#include <algorithm>
#include <cstdio>
#include <span>
#include <thread>
#include <variant>

namespace conversation {

namespace {

    // The files as sent: pictures' data URLs are made now, from their files, and go with the prompt.
    Outcome<std::vector<qvx_api::FileAttachment>> files_of(std::vector<model::Attachment> const& attachments)
    {
        std::vector<qvx_api::FileAttachment> out;
        for (auto const& a : attachments)
            out.push_back(TRY(attachments::sent(a)));
        return out;
    }

    // Why a prompt cannot go yet, as its refusal's toast says it.
    std::string not_ready_text(model::Server const& server, std::string const& why)
    {
        if (server.status == model::ServerStatus::error)
            return "server not ready: " + server.error.value_or(why);
        return "server not ready: " + why;
    }

    // Whether the messages hold a user message made since `since` (ms since the epoch).
    bool user_message_since(std::span<velquin::types::MessageWithParts const> messages, double since)
    {
        for (auto const& m : messages)
            if (auto const* user = std::get_if<velquin::types::UserMessage>(&m.info);
                user && user->time.created >= since)
                return true;
        return false;
    }

    // Reads the session's messages a bound after the time-out, and again: two answered reads a
    // bound apart without its user message say the engine did not take it (a first read may race a
    // post the engine is only now taking as it comes back). A read the engine does not answer
    // tells nothing.
    void watch_aside(
        qvx_api::Client c, std::string session_id, double sent_at, std::uint64_t serial, MsgTx tx)
    {
        constexpr int most_reads = 20;
        // Made a little before the post began, by the engine's clock: the same machine's.
        constexpr double slack_ms = 500;
        int without = 0;
        for (int read = 0; read < most_reads && without < 2; ++read) {
            std::this_thread::sleep_for(qvx_api::answer_bound());
            auto messages = jobs::messages_of(c, session_id);
            if (!messages) {
                without = 0;
                continue;
            }
            if (user_message_since(*messages, sent_at - slack_ms)) {
                tx.send(Msg::PromptAsideSettled { serial, true });
                return;
            }
            ++without;
        }
        if (without >= 2)
            tx.send(Msg::PromptAsideSettled { serial, false });
    }

    constexpr char const* unstreamed_text
        = "The prompt was sent, but its replies cannot stream: the engine's event stream did not connect";

    std::optional<qvx_api::ModelRef> chosen_model(model::ViewModel const& m)
    {
        if (auto text = m.chosen_model_for_active())
            return qvx_api::ModelRef::parse(*text);
        return std::nullopt;
    }

}

void Composer::post_prompt(Services& s, qvx_api::Client c, std::string session_id, std::string text,
    std::vector<model::Attachment> attachments, std::optional<Reply> reply)
{
    auto model_ref = chosen_model(s.model());
    auto agent = s.model().chosen_agent_for_active();
    std::optional<MsgTx> t = s.tx();
    auto started = spawn_detached([c = std::move(c), id = session_id, text, attachments, model_ref, agent,
                                      reply, t]() mutable {
        bool streams = !t || jobs::await_stream(c, *t);
        double sent_at = model::now_ms();
        // The composer was emptied when the prompt left: give it back.
        auto refused = [&](base::Error why) {
            std::fprintf(stderr, "cannot send the prompt: %s\n", why.text().c_str());
            answer(reply, err("cannot send the prompt: " + why.text()));
            if (t)
                t->send(Msg::PromptRefused {
                    RefusedPrompt { id, std::move(text), std::move(attachments), std::move(why) } });
        };
        auto files = files_of(attachments);
        if (!files)
            return refused(std::move(files).error());
        auto posted = c.prompt_with_extras(id, text, std::move(*files), model_ref, agent, {});
        if (posted) {
            answer(reply, ok());
            // Sent all the same, for the engine may run it: never without a word.
            if (!streams && t) {
                std::fprintf(stderr, "the prompt was sent, but the engine's event stream is not connected\n");
                t->send(Msg::CommandFailed { base::Error(base::ErrorKind::io, {}, unstreamed_text) });
            }
            return;
        }
        if (!qvx_api::unconfirmed(posted.error()))
            return refused(std::move(posted).error());
        // It may run yet: offered again as unsent, it would run twice.
        auto why = posted.error().text();
        std::fprintf(stderr, "the engine has not confirmed the prompt: %s\n", why.c_str());
        answer(reply, err("the engine has not confirmed the prompt: " + why));
        if (t)
            t->send(Msg::PromptUnconfirmed {
                RefusedPrompt { id, std::move(text), std::move(attachments), std::move(posted).error() },
                sent_at });
    });
    if (started)
        return;
    answer(reply, err(no_thread_text));
    if (s.tx())
        s.tx()->send(Msg::PromptRefused { RefusedPrompt { std::move(session_id), std::move(text),
            std::move(attachments), base::Error(base::ErrorKind::io, {}, no_thread_text) } });
}

std::optional<base::json::Value> Composer::start_from_composer(
    Services& s, Reply reply, ui::Window& window, RootCx& cx)
{
    auto& model = s.model();
    bool empty = base::text::trim(model.composer().text).empty() && model.composer().attachments.empty();
    if (!s.client()) {
        if (empty)
            return err("server not ready");
        // It waits for the engine, which starts again if it had ended, and goes once it is ready.
        model::StartPrompt held { {}, model.take_attachments() };
        held.text = model.take_composer();
        auto why = s.await_engine(model.active_session_id(), held, window, cx);
        if (!why) {
            // A caller that waits is told it is under way; what follows shows in the window.
            answer(reply, ok());
            return std::nullopt;
        }
        model.restore_start_prompt(std::move(held));
        changed(s);
        // Enter says why nothing was sent: the engine's own error where it failed to start.
        s.show_toast(not_ready_text(model.server(), *why), window, cx);
        return err("server not ready");
    }
    if (empty)
        return err("composer is empty");
    model::StartPrompt held { {}, model.take_attachments() };
    held.text = model.take_composer();
    if (auto answered = s.start_session(held, std::move(reply))) {
        model.restore_start_prompt(std::move(held));
        changed(s);
        s.show_toast("Could not start a session", window, cx);
        return answered;
    }
    return std::nullopt;
}

void Composer::note_sending(bool held)
{
    m_sending = std::max(0, m_sending + (held ? 1 : -1));
}

void Composer::keep_aside(Services& s, RefusedPrompt prompt, double sent_at, ui::Window& window, RootCx& cx)
{
    s.show_toast(
        base::text::fill("The engine has not confirmed the prompt: {}", prompt.error.text()), window, cx);
    auto serial = ++m_asides;
    auto session_id = prompt.session_id;
    m_prompts_aside.push_back({ std::move(prompt), serial });
    if (auto c = s.client_for(session_id); c && s.tx())
        (void)spawn_detached([c = std::move(*c), session_id, sent_at, serial, tx = *s.tx()]() mutable {
            watch_aside(std::move(c), std::move(session_id), sent_at, serial, std::move(tx));
        });
}

void Composer::aside_settled(Services& s, std::uint64_t serial, bool taken, ui::Window& window, RootCx& cx)
{
    auto at = std::ranges::find_if(m_prompts_aside, [&](PromptAside const& p) { return p.serial == serial; });
    if (at == m_prompts_aside.end())
        return;
    auto prompt = std::move(at->prompt);
    m_prompts_aside.erase(at);
    if (taken)
        return;
    give_back(s, std::move(prompt));
    s.show_toast("The engine did not take the prompt: it is back in the composer", window, cx);
}

void Composer::give_back(Services& s, RefusedPrompt p)
{
    auto& model = s.model();
    if (model.active_session_id() == p.session_id || (p.session_id.empty() && !model.active_session_id())) {
        model.restore_start_prompt(model::StartPrompt { std::move(p.text), std::move(p.attachments) });
        changed(s);
    } else {
        model.return_to_draft(p.session_id, std::move(p.text), std::move(p.attachments));
    }
}

void Composer::settle_aside(qvx_api::Event const& event)
{
    if (auto const* updated = std::get_if<velquin::types::EventMessageUpdated>(&event);
        updated && !m_prompts_aside.empty()) {
        auto info = qvx_api::message_info_of(updated->properties.info);
        if (info && info->role == "user") {
            auto at = std::ranges::find_if(m_prompts_aside,
                [&](PromptAside const& p) { return p.prompt.session_id == info->session_id; });
            if (at != m_prompts_aside.end())
                m_prompts_aside.erase(at);
        }
    }
}

}
