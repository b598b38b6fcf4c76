// Requests the engine did not answer in time but may have taken: a prompt kept aside until its
// user message arrives, and a session start that takes the session the engine makes after all.
// Neither is offered again as unsent, so a time-out never runs a prompt twice; a prompt the
// engine plainly did not take goes back to its composer.

#include <app/core/jobs.hpp>
#include <app/core/threads.hpp>
#include <app/shell/dispatch.hpp>

#include <api/event.hpp>

#include <sdk/types/message.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <span>
#include <thread>
#include <variant>

namespace types = velquin::types;

namespace {

// Whether the messages hold a user message made since `since` (ms since the epoch).
bool user_message_since(std::span<types::MessageWithParts const> messages, double since)
{
    for (auto const& m : messages)
        if (auto const* user = std::get_if<types::UserMessage>(&m.info); user && user->time.created >= since)
            return true;
    return false;
}

// Reads the session's messages a bound after the time-out, and again: two answered reads a bound
// apart without its user message say the engine did not take it (a first read may race a post the
// engine is only now taking as it comes back). A read the engine does not answer tells nothing.
void watch_aside(qvx_api::Client c, std::string session_id, double sent_at, std::uint64_t serial, MsgTx tx)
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

}

bool Dispatch::operator()(Msg::PromptUnconfirmed& m)
{
    r.show_toast(base::text::fill("The engine has not confirmed the prompt: {}", m.prompt.error), w, cx);
    auto serial = ++r.asides;
    auto session_id = m.prompt.session_id;
    r.prompts_aside.push_back({ std::move(m.prompt), serial });
    if (auto c = r.client_for(session_id); c && r.tx)
        (void)spawn_detached(
            [c = std::move(*c), session_id, sent_at = m.sent_at, serial, tx = *r.tx]() mutable {
                watch_aside(std::move(c), std::move(session_id), sent_at, serial, std::move(tx));
            });
    return true;
}

bool Dispatch::operator()(Msg::PromptAsideSettled& m)
{
    auto at = std::ranges::find_if(
        r.prompts_aside, [&](Root::PromptAside const& p) { return p.serial == m.serial; });
    if (at == r.prompts_aside.end())
        return false;
    auto prompt = std::move(at->prompt);
    r.prompts_aside.erase(at);
    if (m.taken)
        return false;
    r.give_back(std::move(prompt));
    r.show_toast("The engine did not take the prompt: it is back in the composer", w, cx);
    return true;
}

bool Dispatch::operator()(Msg::StartUnconfirmed& m)
{
    r.show_toast(base::text::fill("The engine has not confirmed the new session: {}", m.text), w, cx);
    r.start_aside = std::move(m);
    return true;
}

namespace {

// The session the start set aside waits for: one without a parent, in its folder.
bool takes(Msg::StartUnconfirmed const& start, qvx_api::Session const& session)
{
    return !session.parent_id && session.directory == start.folder;
}

}

void Root::settle_unconfirmed(qvx_api::Event const& event, ui::Window& window, RootCx& cx)
{
    if (auto const* updated = std::get_if<types::EventMessageUpdated>(&event);
        updated && !prompts_aside.empty()) {
        auto info = qvx_api::message_info_of(updated->properties.info);
        if (info && info->role == "user") {
            auto at = std::ranges::find_if(
                prompts_aside, [&](PromptAside const& p) { return p.prompt.session_id == info->session_id; });
            if (at != prompts_aside.end())
                prompts_aside.erase(at);
        }
    }
    auto const* created = std::get_if<types::EventSessionCreated>(&event);
    if (!created || !start_aside)
        return;
    auto session = qvx_api::session_of(created->properties.info);
    if (!takes(*start_aside, session))
        return;
    auto start = std::move(*start_aside);
    start_aside.reset();
    model.insert_session(session);
    if (start.prompt) {
        started(session.id, std::move(*start.prompt), std::nullopt, window, cx);
        return;
    }
    base::json::Object args;
    args["id"] = session.id;
    (void)execute(model::Command::parse("select_session", args), window, cx);
    if (start.schedule)
        if (auto c = client_for(session.id))
            post_prompt(std::move(*c), session.id, std::move(*start.schedule), {}, std::nullopt);
}
