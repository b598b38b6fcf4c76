// Requests the engine did not answer in time but may have taken: a prompt kept aside until its
// user message arrives, and a session start that takes the session the engine makes after all.
// Neither is offered again as unsent, so a time-out never runs a prompt twice; a prompt the
// engine plainly did not take goes back to its composer.

#include <app/core/jobs.hpp>
#include <app/core/threads.hpp>
#include <app/shell/dispatch.hpp>

#include <api/event.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <thread>

namespace types = velquin::types;

namespace {

// Whether the messages hold a user message made since `since` (ms since the epoch).
bool user_message_since(base::json::Array const& messages, double since)
{
    for (auto const& m : messages) {
        auto const* info = m.is_object() ? m.as_object().if_contains("info") : nullptr;
        if (!info || !info->is_object())
            continue;
        auto const& o = info->as_object();
        auto const* role = o.if_contains("role");
        auto const* time = o.if_contains("time");
        auto const* created = time && time->is_object() ? time->as_object().if_contains("created") : nullptr;
        if (role && role->is_string() && role->as_string() == "user" && created && created->is_number()
            && created->to_number<double>() >= since)
            return true;
    }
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

namespace {

// One start of this window in the folder is answered, or set aside.
void start_answered(Root& r, std::string const& folder)
{
    if (auto at = r.starts_in_flight.find(folder); at != r.starts_in_flight.end() && --at->second <= 0)
        r.starts_in_flight.erase(at);
}

}

bool Dispatch::operator()(Msg::StartUnconfirmed& m)
{
    r.show_toast(base::text::fill("The engine has not confirmed the new session: {}", m.text), w, cx);
    auto folder = m.folder;
    start_answered(r, folder);
    r.starts_aside.push_back(std::move(m));
    r.adopt_made(folder, w, cx);
    return true;
}

bool Dispatch::operator()(Msg::StartEnded& m)
{
    start_answered(r, m.folder);
    if (m.session_id) {
        r.starts_claimed.insert(*m.session_id);
        std::erase_if(r.made_unclaimed, [&](qvx_api::Session const& s) { return s.id == *m.session_id; });
    }
    r.adopt_made(m.folder, w, cx);
    return true;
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
    if (!created)
        return;
    auto session = qvx_api::session_of(created->properties.info);
    if (session.parent_id || starts_claimed.contains(session.id))
        return;
    // Kept only while a start in its folder waits for a session or is unanswered.
    auto const& folder = session.directory;
    bool waited = starts_in_flight.contains(folder)
        || std::ranges::any_of(
            starts_aside, [&](Msg::StartUnconfirmed const& s) { return s.folder == folder; });
    if (!waited)
        return;
    made_unclaimed.push_back(session);
    adopt_made(folder, window, cx);
}

void Root::adopt_made(std::string const& folder, ui::Window& window, RootCx& cx)
{
    auto in = [&](auto const& x) { return x.folder == folder; };
    while (!starts_in_flight.contains(folder)) {
        auto start = std::ranges::find_if(starts_aside, in);
        auto made = std::ranges::find_if(
            made_unclaimed, [&](qvx_api::Session const& s) { return s.directory == folder; });
        if (start == starts_aside.end() || made == made_unclaimed.end())
            break;
        auto taken = std::move(*start);
        auto session = std::move(*made);
        starts_aside.erase(start);
        made_unclaimed.erase(made);
        adopt(std::move(taken), std::move(session), window, cx);
    }
    // Nothing in the folder waits any more: what was made there is nobody's.
    if (!starts_in_flight.contains(folder) && std::ranges::none_of(starts_aside, in))
        std::erase_if(made_unclaimed, [&](qvx_api::Session const& s) { return s.directory == folder; });
}

void Root::adopt(Msg::StartUnconfirmed start, qvx_api::Session session, ui::Window& window, RootCx& cx)
{
    starts_claimed.insert(session.id);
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
