// Requests the engine did not answer in time but may have taken: a prompt, kept aside by the
// composer until its user message arrives (or handed back once the engine plainly did not take
// it), and a session start that takes the session the engine makes after all. Neither is offered
// again as unsent, so a time-out never runs a prompt twice.

#include <app/shell/dispatch.hpp>

#include <api/event.hpp>

#include <base/text.hpp>

#include <algorithm>

namespace types = velquin::types;

bool Dispatch::operator()(Msg::PromptUnconfirmed& m)
{
    r.composer.keep_aside(r, std::move(m.prompt), m.sent_at, w, cx);
    return true;
}

bool Dispatch::operator()(Msg::PromptAsideSettled& m)
{
    r.composer.aside_settled(r, m.serial, m.taken, w, cx);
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
    composer.settle_aside(event);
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
            conversation::Composer::post_prompt(
                *this, std::move(*c), session.id, std::move(*start.schedule), {}, std::nullopt);
}
