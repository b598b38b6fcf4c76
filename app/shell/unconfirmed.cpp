// Requests the engine did not answer in time but may have taken: a prompt, kept aside by the
// composer until its user message arrives (or handed back once the engine plainly did not take
// it), and a session start that takes the session the engine makes after all. Neither is offered
// again as unsent, so a time-out never runs a prompt twice.

#include <app/model/viewmodel.hpp>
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
    r.show_toast(base::text::fill("The engine has not confirmed the new session: {}", m.error.text()), w, cx);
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
    composer.settle_aside(event);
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
    model().insert_session(session);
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
