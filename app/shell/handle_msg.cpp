// The dispatcher of the messages that drive the engine connection, the session list, the
// transcripts, server events, pending requests, session starts and automation requests.

#include <app/changes/git.hpp>
#include <app/frame/state.hpp>
#include <app/model/viewmodel.hpp>
#include <app/settings/notify.hpp>
#include <app/shell/commands/execute.hpp>
#include <app/shell/dispatch.hpp>

#include <app/core/jobs.hpp>
#include <app/core/threads.hpp>
#include <ui/window.hpp>
#include <ui/window_handle.hpp>

#include <app/model/active_session.hpp>
#include <app/model/catalogues.hpp>
#include <app/model/clock.hpp>
#include <app/model/composer_record.hpp>
#include <app/model/permission_modes.hpp>
#include <app/model/requests.hpp>
#include <app/model/session_list.hpp>
#include <app/model/sessions.hpp>

#include <base/text.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

namespace {

namespace types = velquin::types;

// "session.idle", or a "session.status" of type "idle", for this session.
bool becomes_idle(qvx_api::Event const& event, std::string_view session)
{
    if (auto const* idle = std::get_if<types::EventSessionIdle>(&event))
        return idle->properties.session_id == session;
    if (auto const* s = std::get_if<types::EventSessionStatus>(&event))
        return s->properties.session_id == session && model::status_word(s->properties.status) == "idle";
    return false;
}

template<class... E> struct OneOf {
    template<class T> static constexpr bool holds = (std::is_same_v<T, E> || ...);
};

// The session and message events, each of which may change a transcript.
using TranscriptEvents = OneOf<types::EventSessionCreated, types::EventSessionUpdated,
    types::EventSessionDeleted, types::EventSessionStatus, types::EventSessionIdle, types::EventSessionDiff,
    types::EventSessionError, types::EventSessionCompacted, types::EventSessionCompactionFailed,
    types::EventSessionToolSummary, types::EventSessionPromptSuggestion, types::EventSessionBudgetCompleted,
    types::EventSessionNotificationQueued, types::EventSessionNotificationDrained,
    types::EventSessionVerificationVerdict, types::EventMessageUpdated, types::EventMessageRemoved,
    types::EventMessagePartUpdated, types::EventMessagePartRemoved>;

// An event the SDK could not read counts by its own type's family.
bool of_transcripts(qvx_api::Event const& event)
{
    return std::visit(
        [&]<class E>(E const&) {
            if constexpr (std::is_same_v<E, base::json::Unknown>) {
                auto type = types::type_name(event);
                return type.starts_with("message.") || type.starts_with("session.");
            } else {
                return TranscriptEvents::holds<E>;
            }
        },
        static_cast<qvx_api::Event::variant const&>(event));
}

// A streamed part, read by the SDK or not.
bool is_part_event(qvx_api::Event const& event)
{
    if (std::holds_alternative<base::json::Unknown>(event))
        return types::type_name(event) == "message.part.updated";
    return std::holds_alternative<types::EventMessagePartUpdated>(event);
}

// The three first jobs of a ready engine: its version, whether it offers moving commands to the
// background, and its agents.
void health_job(qvx_api::Client client, MsgTx tx)
{
    auto health = client.health();
    if (!health) {
        std::fprintf(stderr, "cannot read the engine's version: %s\n", health.error().text().c_str());
        tx.send(Msg::CatalogueFailed { Catalogue::version });
        return;
    }
    std::optional<std::string> version;
    if (auto const* o = health->if_object())
        if (auto const* v = o->if_contains("version"); v && v->is_string())
            version = std::string(v->get_string());
    tx.send(Msg::EngineVersion { std::move(version) });
}

void route_check_job(qvx_api::Client client, MsgTx tx)
{
    auto offered = client.offers_route("/session/{sessionID}/task/{taskID}/background");
    if (!offered) {
        std::fprintf(stderr, "cannot read the server's routes: %s\n", offered.error().text().c_str());
        tx.send(Msg::CatalogueFailed { Catalogue::routes });
        return;
    }
    tx.send(Msg::EngineBackgrounds { *offered });
}

void agents_job(qvx_api::Client client, MsgTx tx)
{
    auto agents = client.agents();
    if (!agents) {
        std::fprintf(stderr, "cannot load the agents: %s\n", agents.error().text().c_str());
        tx.send(Msg::CatalogueFailed { Catalogue::agents });
        return;
    }
    tx.send(Msg::Agents { std::move(*agents) });
}

bool start_job(Root& r, void (*job)(qvx_api::Client, MsgTx), char const* what)
{
    if (!r.client() || !r.tx())
        return false;
    if (spawn_detached([job, c = *r.client(), t = *r.tx()]() mutable { job(std::move(c), std::move(t)); }))
        return true;
    std::fprintf(stderr, "cannot %s: %s\n", what, no_thread_text);
    return false;
}

std::uint64_t now_u64()
{
    double ms = model::now_ms();
    if (!(ms > 0))
        return 0;
    if (ms >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

}

namespace {

// The banner of a turn ended by an engine whose heartbeats stopped.
constexpr std::string_view engine_silent_text = "The engine is not answering";

}

void Root::handle_msg(Msg msg, ui::Window& window, RootCx& cx)
{
    if (apply_msg(msg, window, cx))
        publish(window, cx);
}

bool Root::apply_msg(Msg& msg, ui::Window& window, RootCx& cx)
{
    Dispatch d { *this, window, cx };
    return std::visit(d, msg.kind);
}

// Engine start

namespace {

// Every 15 s while the engine is ready: the catalogues still missing are loaded again.
ui::Task<void> retry_catalogues_later(RootRef root, ui::WindowHandle window)
{
    for (bool ready = true; ready;) {
        co_await ui::timer(std::chrono::seconds(15));
        auto went = window.update([&](ui::Window& w, ui::App& cx) {
            (void)root.update(cx, [&](Root& r, RootCx& rcx) {
                ready = r.client().has_value();
                bool missing = std::ranges::any_of(
                    r.catalogue_loads, [](auto state) { return state == Root::CatalogueLoad::missing; });
                if (ready && missing) {
                    r.load_catalogues(std::nullopt);
                    r.publish(w, rcx);
                }
            });
        });
        ready = ready && went.has_value();
    }
}

}

bool Dispatch::operator()(Msg::ServerReady& m)
{
    // A start given up on since: its engine is stopped with the slot's.
    if (!r.engine_life.current(m.start))
        return false;
    r.engine_life.ready(m.start, engine::Life::Clock::now());
    r.nothing_to_start = false;
    r.catalogues().server({}).status = model::ServerStatus::ready;
    r.catalogues().server({}).engine = std::move(m.engine);
    r.transcript.use_store(std::move(m.store_folder));
    r.set_client(std::move(m.client));
    // The stream first: what the loads and the first prompt set going is told only to the
    // streams open by then.
    r.watch_events();
    r.refresh_sessions();
    r.load_requests();
    r.providers.load(r);
    r.catalogues().set_engine_version({}, std::nullopt);
    r.catalogue_loads.fill(Root::CatalogueLoad::missing);
    r.catalogue_loads[static_cast<std::size_t>(Catalogue::commands)] = Root::CatalogueLoad::loading;
    r.plugins.load_catalog(r);
    r.load_catalogues(std::nullopt);
    // A dialog opened before the engine was ready shows "Loading…" until now.
    if (r.remote.is_open())
        r.remote.load(r);
    r.release_held(w, cx);
    // A list the engine did not give is asked for again a while later, stream or no stream.
    r.catalogue_retry = cx.spawn(retry_catalogues_later(cx.weak_entity(), w.handle()));
    return true;
}

void Root::catalogue_loaded(Catalogue which)
{
    catalogue_loads[static_cast<std::size_t>(which)] = CatalogueLoad::loaded;
}

void Root::load_catalogues(std::optional<Catalogue> only)
{
    auto wanted = [&](Catalogue c) {
        auto& state = catalogue_loads[static_cast<std::size_t>(c)];
        if ((only && *only != c) || state != CatalogueLoad::missing || !client() || !tx())
            return false;
        state = CatalogueLoad::loading;
        return true;
    };
    // A job that cannot start leaves its catalogue missing, for the next occasion.
    auto started = [&](Catalogue c, bool ok) {
        if (!ok)
            catalogue_loads[static_cast<std::size_t>(c)] = CatalogueLoad::missing;
    };
    if (wanted(Catalogue::models))
        started(Catalogue::models, load_models());
    if (wanted(Catalogue::version))
        started(Catalogue::version, start_job(*this, health_job, "read the engine's version"));
    if (wanted(Catalogue::routes))
        started(Catalogue::routes, start_job(*this, route_check_job, "read the server's routes"));
    // The commands come with the plugins when the engine is ready (`ServerReady`); asked again, alone.
    if (wanted(Catalogue::commands))
        plugins.load_commands(*this);
    if (wanted(Catalogue::agents))
        started(Catalogue::agents, start_job(*this, agents_job, "list the agents"));
}

bool Dispatch::operator()(Msg::ServerFailed& m)
{
    // News of an earlier start.
    if (!r.engine_life.current(m.start))
        return false;
    auto text = m.error.text();
    if (m.start != 0)
        r.engine_life.ended(m.start, text, engine::Life::Clock::now());
    r.nothing_to_start = !r.client() && m.error.is(base::ErrorKind::not_found);
    if (r.client()) {
        // Gone after it was ready: nothing more is asked of it until it is started again (by what
        // needs it next), and the composer's draft stays where it is.
        r.model().end_turns(text);
        r.set_client(std::nullopt);
        r.listening.reset();
        r.events_watched = false;
    } else {
        r.catalogues().server({}).engine = std::move(m.engine);
    }
    // Said where a window started from a terminal or a launcher's log can show it too.
    std::fprintf(stderr, "engine: %s\n", text.c_str());
    if (auto const& given_up = r.engine_life.given_up(); given_up && m.start != 0)
        text = *given_up;
    r.give_back_held(text, w, cx);
    r.catalogues().server({}).status = model::ServerStatus::error;
    r.catalogues().server({}).error = std::move(text);
    return true;
}

bool Dispatch::operator()(Msg::EngineSilent&)
{
    // Nothing can be running while the engine says nothing: its turns end with that as their
    // banner, until the stream opens again.
    if (!r.client())
        return false;
    r.model().end_turns(std::string(engine_silent_text));
    return true;
}

bool Dispatch::operator()(Msg::Sending& m)
{
    r.composer.note_sending(m.held);
    return true;
}

// Session list

bool Dispatch::operator()(Msg::Sessions& m)
{
    r.model().set_sessions(m.sessions);
    return true;
}

bool Dispatch::operator()(Msg::SessionsListed& m)
{
    r.sessions_loading = false;
    if (m.sessions)
        r.model().set_sessions(*m.sessions);
    if (r.sessions_again) {
        r.sessions_again = false;
        r.refresh_sessions();
    }
    return true;
}

bool Dispatch::operator()(Msg::SessionMade& m)
{
    r.model().insert_session(m.session);
    return true;
}

bool Dispatch::operator()(Msg::Renamed& m)
{
    if (!m.ok)
        r.session_list().rename_failed(m.session_id);
    r.refresh_sessions();
    return true;
}

bool Dispatch::operator()(Msg::Deleted& m)
{
    if (!m.ok)
        r.session_list().keep_session(m.session_id);
    r.refresh_sessions();
    return true;
}

bool Dispatch::operator()(Msg::WorktreeMade& m)
{
    r.model().record_worktree(m.session_id, std::move(m.worktree));
    r.save();
    return true;
}

namespace {

// A stopped turn asks nothing more: its permission and question cards are shown ended, and their
// answers typed so far go.
void end_requests(Root& r, std::string const& session_id)
{
    if (auto at = r.requests().questions().find(session_id); at != r.requests().questions().end())
        for (auto const& q : at->second)
            r.composer.forget_draft(q.id);
    r.model().end_requests(session_id);
}

}

bool Dispatch::operator()(Msg::Stopped& m)
{
    if (m.result) {
        r.model().mark_stopped(m.session_id);
        end_requests(r, m.session_id);
        answer(m.reply, ok());
    } else {
        r.model().stop_failed(m.session_id);
        auto text = base::Error("Could not stop the turn", std::move(m.result).error()).text();
        if (m.reply)
            answer(m.reply, err(text));
        else
            r.show_toast(std::move(text), w, cx);
    }
    r.refresh_sessions();
    r.transcript.refresh(r);
    return true;
}

// Transcripts

bool Dispatch::operator()(Msg::Transcript& m)
{
    if (r.active_session().active_session_id() && *r.active_session().active_session_id() == m.session_id)
        r.model().set_transcript(m.messages);
    else
        r.model().set_split_transcript(m.session_id, m.messages);
    return true;
}

bool Dispatch::operator()(Msg::TranscriptLoaded& m)
{
    r.transcript.loaded(r, m);
    return true;
}

// Server events

namespace {

// A session still shown running whose last message is an assistant's that has completed ended
// while the stream was away (the engine lists no statuses, but its messages tell): told as the
// engine tells it, with an idle status.
void settle_running(Root& r)
{
    if (!r.tx())
        return;
    for (auto const& row : r.session_list().sessions()) {
        auto c = row.running ? r.client_for(row.id) : std::nullopt;
        if (!c)
            continue;
        (void)spawn_detached([c = std::move(*c), id = row.id, tx = *r.tx()]() mutable {
            auto messages = jobs::messages_of(c, id);
            if (!messages || messages->empty())
                return;
            auto const* last = std::get_if<types::AssistantMessage>(&messages->back().info);
            if (!last || !last->time.completed)
                return;
            types::EventSessionStatus idle;
            idle.properties.session_id = id;
            idle.properties.status = types::SessionStatus { types::SessionStatusIdle {} };
            tx.send(Msg::Event { qvx_api::Event(std::move(idle)) });
        });
    }
}

// The stream has just opened: what it missed while it was away is loaded again, and the engine
// answers again.
void reconnected(Root& r)
{
    r.model().drop_banners(engine_silent_text);
    r.refresh_sessions();
    r.transcript.refresh(r);
    r.load_requests();
    r.load_catalogues(std::nullopt);
    settle_running(r);
}

// A session that is new, or updated while the list does not show it, is listed again.
bool lists_again(model::ViewModel const& vm, qvx_api::Event const& event)
{
    if (std::holds_alternative<types::EventSessionCreated>(event))
        return true;
    auto const* updated = std::get_if<types::EventSessionUpdated>(&event);
    return updated && !vm.lists_session(updated->properties.info.id);
}

// An event without a session id may concern the split too.
void refresh_split(Root& r, std::optional<std::string_view> session)
{
    auto const& side = r.model().split().side_id;
    if (!session || (side && *side == *session))
        r.transcript.refresh_split(r);
}

// Loads again what an event that is not merged changed; out of line, so that a streamed part
// pays for none of it.
[[gnu::noinline]] void load_again(Root& r, qvx_api::Event const& event)
{
    auto const& vm = r.model();
    auto session = model::event_session_id(event);
    if (is_part_event(event)) {
        bool same = session ? (vm.active_session_id() && *vm.active_session_id() == *session)
                            : !vm.active_session_id();
        if (same)
            r.transcript.refresh(r);
    } else {
        r.transcript.refresh(r);
    }
    refresh_split(r, session);
}

// Merges a streamed part into the active transcript, or loads again what the event changed.
void follow_transcripts(Root& r, qvx_api::Event const& event)
{
    auto& vm = r.model();
    if (!vm.apply_part_event(event)) {
        load_again(r, event);
        return;
    }
    r.transcript.hold(event);
    // Streamed into the active session, the part bears that session's id when it is not empty:
    // without a split nothing else reads it, so nearly every event of a reply skips the lookup.
    if (vm.split().side_id || vm.active_session_id()->empty())
        refresh_split(r, model::event_session_id(event));
}

}

namespace {

// Kept in the recent list either way; shown on the desktop only while the window is elsewhere.
void keep_records(Root& r, ui::Window& w, qvx_api::Event const& event)
{
    if (auto note = r.model().apply_event_records(event, now_u64); note && !w.is_active())
        notify::show(*note);
}

// Every kind of event but a streamed part; out of line, so that a part pays for none of it.
[[gnu::noinline]] void follow_event(Root& r, ui::Window& w, RootCx& cx, qvx_api::Event const& event)
{
    auto& vm = r.model();
    if (auto id = model::deleted_session_id(event))
        r.forget_session(*id, w, cx);
    else if (auto archived = model::archived_session_id(event))
        r.tabs.drop_session(r, *archived);
    if (std::holds_alternative<types::EventServerConnected>(event))
        reconnected(r);
    r.settle_unconfirmed(event, w, cx);
    if (std::holds_alternative<types::EventMcpStatusChanged>(event))
        r.mcp.load(r);
    else if (lists_again(vm, event))
        r.refresh_sessions();
    if (of_transcripts(event))
        follow_transcripts(r, event);
    keep_records(r, w, event);
    if (vm.panes().right == model::Pane::diff && vm.active_session_id()
        && becomes_idle(event, *vm.active_session_id()))
        (void)r.changes.start_git(r, { git::Kind::refresh, {} }, std::nullopt);
}

}

bool Dispatch::operator()(Msg::Event& m)
{
    auto const& event = m.event;
    // A streamed part, by far the most frequent event, is none of the kinds the rest looks for.
    if (!std::holds_alternative<types::EventMessagePartUpdated>(event)) {
        follow_event(r, w, cx, event);
        return true;
    }
    follow_transcripts(r, event);
    // After another part in the run nothing the tasks are listed from has changed since they were,
    // unless this part ends a banner.
    if (after_part)
        r.model().apply_following_part_records(event);
    else
        keep_records(r, w, event);
    return true;
}

// Pending requests

bool Dispatch::operator()(Msg::Permissions& m)
{
    if (m.stamp)
        r.model().set_permissions(m.list, *m.stamp);
    else
        r.model().set_permissions(m.list);
    return true;
}

bool Dispatch::operator()(Msg::Questions& m)
{
    if (m.stamp)
        r.model().set_questions(m.list, *m.stamp);
    else
        r.model().set_questions(m.list);
    return true;
}

bool Dispatch::operator()(Msg::Todos& m)
{
    r.model().set_todos(m.session_id, std::move(m.list));
    return true;
}

bool Dispatch::operator()(Msg::ReplyFailed&)
{
    r.load_requests();
    return true;
}

// Engine facts and lists

bool Dispatch::operator()(Msg::EngineBackgrounds& m)
{
    r.catalogue_loaded(Catalogue::routes);
    r.catalogues().set_engine_backgrounds({}, m.offered);
    return true;
}

bool Dispatch::operator()(Msg::EngineVersion& m)
{
    r.catalogue_loaded(Catalogue::version);
    r.catalogues().set_engine_version({}, std::move(m.version));
    // The engine answers again: what it did not answer before is asked again.
    r.load_catalogues(std::nullopt);
    return true;
}

bool Dispatch::operator()(Msg::CatalogueFailed& m)
{
    r.catalogue_loads[static_cast<std::size_t>(m.which)] = Root::CatalogueLoad::missing;
    return false;
}

bool Dispatch::operator()(Msg::Providers& m)
{
    r.catalogue_loaded(Catalogue::models);
    r.model().set_providers(std::move(m.list), std::move(m.model));
    return true;
}

bool Dispatch::operator()(Msg::Agents& m)
{
    r.catalogue_loaded(Catalogue::agents);
    r.model().set_agents(m.list);
    return true;
}

bool Dispatch::operator()(Msg::Commands& m)
{
    r.catalogue_loaded(Catalogue::commands);
    r.plugins.set_skills(m.list);
    r.model().set_commands(std::move(m.list));
    return true;
}

// Failures shown as toasts

bool Dispatch::operator()(Msg::ModeFailed& m)
{
    r.model().session_mode_failed(m.session_id, m.mode, m.before);
    if (r.active_session().active_session_id() == m.session_id)
        r.show_toast(base::text::fill("Could not switch to {}", model::mode_row(m.mode).label), w, cx);
    return true;
}

bool Dispatch::operator()(Msg::RetryFailed& m)
{
    r.show_toast(m.error.text(), w, cx);
    r.transcript.refresh(r);
    return true;
}

bool Dispatch::operator()(Msg::SubagentMessageFailed& m)
{
    r.show_toast(m.error.text(), w, cx);
    return true;
}

bool Dispatch::operator()(Msg::CommandFailed& m)
{
    r.show_toast(m.error.text(), w, cx);
    return true;
}

// Forks and rewinds

bool Dispatch::operator()(Msg::Forked& m)
{
    base::json::Value reply;
    if (m.result) {
        r.model().insert_session(*m.result);
        base::json::Object args;
        args["id"] = m.result->id;
        reply = r.execute(model::Command::parse("select_session", args), w, cx);
    } else {
        r.show_toast(m.result.error().text(), w, cx);
        reply = err(m.result.error().text());
    }
    r.refresh_sessions();
    answer(m.reply, std::move(reply));
    return true;
}

bool Dispatch::operator()(Msg::Reverted& m)
{
    if (m.result) {
        r.model().set_revert(m.session_id, m.result->revert);
        if (m.prompt)
            r.model().put_back_prompt(m.session_id, std::move(*m.prompt));
        r.transcript.refresh(r);
        answer(m.reply, ok());
    } else {
        r.show_toast(m.result.error().text(), w, cx);
        answer(m.reply, err(m.result.error().text()));
    }
    return true;
}

// New sessions

bool Dispatch::operator()(Msg::Started& m)
{
    // Pages opened before the session existed move to it.
    if (!r.active_session().active_session_id())
        r.tabs.adopt_browser(m.session_id);
    r.started(std::move(m.session_id), std::move(m.prompt), std::move(m.reply), w, cx);
    return true;
}

bool Dispatch::operator()(Msg::StartFailed& m)
{
    if (r.active_session().active_session_id() == m.session_id) {
        r.composer_record().restore_start_prompt(std::move(m.prompt));
        r.composer.changed(r);
    }
    r.show_toast(base::text::fill("Could not start a session: {}", m.error.text()), w, cx);
    return true;
}

bool Dispatch::operator()(Msg::SchedulePrompt& m)
{
    if (auto c = r.client_for(m.session_id))
        conversation::Composer::post_prompt(
            r, std::move(*c), m.session_id, std::move(m.text), {}, std::nullopt);
    return true;
}

// A prompt whose post failed goes back into its session's composer or draft, merged with what
// was typed since, and the user is told why.
bool Dispatch::operator()(Msg::PromptRefused& m)
{
    auto why = m.prompt.error.text();
    r.composer.give_back(r, std::move(m.prompt));
    r.show_toast(base::text::fill("Could not send the prompt: {}", why), w, cx);
    return true;
}

// Automation requests

namespace {

// The automation commands of sessions whose caller waits for a job: each answers the reply
// itself. Gives whether the common ending publishes, or nothing for another command.
std::optional<bool> session_request(Root& r, Msg::Automation& m, ui::Window& w, RootCx& cx)
{
    auto& c = m.command;
    std::string_view name = c.name();
    if (name == "new_session") {
        // Held until the engine is ready: the caller is told it is under way.
        if (!r.client()) {
            answer(m.reply, r.execute(std::move(c), w, cx));
            return true;
        }
        if (auto v = r.create_session_in(r.session_list().active_project(),
                std::get<model::Command::NewSession>(c.kind).worktree, std::nullopt, m.reply))
            answer(m.reply, std::move(*v));
        return true;
    }
    if (name == "stop") {
        // The caller is told what the engine answered, or that it did not.
        if (auto v = commands::stop_turn(r, m.reply))
            answer(m.reply, std::move(*v));
        return true;
    }
    if (name == "attach_file") {
        conversation::Composer::attach_file(
            r, std::move(std::get<model::Command::AttachFile>(c.kind).path), m.reply);
        return true;
    }
    if (name == "send" && !r.active_client()) {
        if (auto v = r.composer.start_from_composer(r, m.reply, w, cx))
            answer(m.reply, std::move(*v));
        return true;
    }
    if (name == "fork_session" || name == "rewind" || name == "undo_rewind") {
        if (auto v = r.start_history_edit(std::move(c), m.reply))
            answer(m.reply, std::move(*v));
        return true;
    }
    if (name == "open_project") {
        r.open_project(std::move(std::get<model::Command::OpenProject>(c.kind).path), m.reply, false);
        return true;
    }
    return std::nullopt;
}

// The same for the features' commands: history search, MCP switches, git.
std::optional<bool> feature_request(Root& r, Msg::Automation& m, ui::Window& w, RootCx& cx)
{
    auto& c = m.command;
    std::string_view name = c.name();
    if (auto* search = std::get_if<model::Command::SearchHistory>(&c.kind)) {
        commands::search_history(r, std::move(search->text), m.reply, w, cx);
        r.publish(w, cx);
        return true;
    }
    if (auto* on = std::get_if<model::Command::McpConnect>(&c.kind)) {
        (void)r.mcp.switch_(r, std::move(on->name), true, m.reply);
        r.publish(w, cx);
        return true;
    }
    if (auto* off = std::get_if<model::Command::McpDisconnect>(&c.kind)) {
        (void)r.mcp.switch_(r, std::move(off->name), false, m.reply);
        r.publish(w, cx);
        return true;
    }
    if (name == "git_commit" || name == "git_push") {
        // The caller waits for git's answer; a refusal is answered at once.
        git::GitOp op { git::Kind::push, {} };
        if (auto const* commit = std::get_if<model::Command::GitCommit>(&c.kind))
            op = { git::Kind::commit, commit->message };
        if (auto refused = r.changes.start_git(r, std::move(op), m.reply)) {
            r.show_toast(*refused, w, cx);
            answer(m.reply, err(*refused));
        }
        r.publish(w, cx);
        return false;
    }
    return std::nullopt;
}

}

bool Dispatch::operator()(Msg::Automation& m)
{
    if (auto publish = session_request(r, m, w, cx))
        return *publish;
    if (auto publish = feature_request(r, m, w, cx))
        return *publish;
    auto result = r.dispatch(std::move(m.command), Feedback::silent(), w, cx);
    answer(m.reply, std::move(result));
    return false;
}

bool Dispatch::operator()(Msg::Snapshot& m)
{
    r.fresh_snapshot();
    m.reply.send(std::monostate {});
    return false;
}

bool Dispatch::operator()(Msg::Window& m)
{
    auto window = views::window_state(r);
    // The frames drawn, so that a test sees whether the window paints by itself.
    window.as_object()["frames"] = r.view() ? r.view()->frame : 0;
    m.reply.send(base::json::Object { { "ok", true }, { "window", std::move(window) } });
    return false;
}

bool Dispatch::operator()(Msg::Elements& m)
{
    base::json::Array list;
    for (auto const& e : w.elements()) {
        auto slash = e.id.rfind('/');
        base::json::Object o;
        o["id"] = slash == std::string::npos ? e.id : e.id.substr(slash + 1);
        o["path"] = e.id;
        o["role"] = e.role;
        o["text"] = e.label;
        o["bounds"] = base::json::Array { e.bounds.left(), e.bounds.top(), e.bounds.size.width,
            e.bounds.size.height };
        list.emplace_back(std::move(o));
    }
    base::json::Object out;
    out["ok"] = true;
    out["elements"] = std::move(list);
    m.reply.send(std::move(out));
    return false;
}
