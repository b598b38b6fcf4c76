// The history popup's side of the root: opening and closing it, its search field, the server
// search on a worker and the answer it posts back.

#include <app/core/jobs.hpp>
#include <app/core/threads.hpp>
#include <app/model/transcript.hpp>
#include <app/shell/root.hpp>
#include <app/widgets/text_field.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>
#include <ui/window_handle.hpp>

#include <cstdio>

namespace {

// With 25 hits, the first 10 have their messages read for a snippet and the other 15 show their
// title instead.
constexpr std::size_t snippet_reads = 10; // sessions whose messages are read for a snippet
constexpr char const* placeholder = "Search titles and messages";

using HistoryOutcome = decltype(Msg::HistoryResults::outcome);

// The first snippet of the session's text parts, in message and part order.
std::optional<std::string> message_snippet(
    qvx_api::Client const& c, std::string const& id, std::string_view query)
{
    // A session whose messages cannot be read gives no snippet rather than failing the search: the
    // caller falls back to the title.
    auto list = jobs::messages_of(c, id);
    if (!list)
        return std::nullopt;
    for (auto const& m : model::messages_from_json(*list))
        for (auto const& part : m.parts)
            if (auto const* t = part.as<model::TextPart>())
                if (auto s = history::snippet_in(t->text, query))
                    return s;
    return std::nullopt;
}

// Runs on the worker and touches only its arguments. It ends in one of three outcomes: the hits,
// the error's text when the session search fails, or HistoryCancelled once `current` has moved
// past `search`.
HistoryOutcome search_job(qvx_api::Client const& c, std::string const& query, std::uint64_t search,
    std::atomic<std::uint64_t> const& current)
{
    auto trimmed = std::string(base::text::trim(query));
    auto sessions = c.search_sessions(trimmed, history::History::most_hits);
    if (!sessions)
        return jobs::text(sessions.error());
    std::vector<history::HistoryHit> hits;
    for (std::size_t i = 0; i < sessions->size(); ++i) {
        // Looked at before each session, as reading messages may take long: search 4 gives up here
        // once the counter says 5. A change during the last session goes unnoticed, so
        // history_results compares the numbers again.
        if (current.load() != search)
            return Msg::HistoryCancelled {};
        auto const& s = (*sessions)[i];
        std::string snippet = s.title;
        if (i < snippet_reads)
            if (auto found = message_snippet(c, s.id, trimmed))
                snippet = std::move(*found);
        hits.push_back(history::hit(s.id, s.title, s.directory, s.time.updated, snippet));
    }
    return hits;
}

// Every command from the field runs as a UI handler runs one, then the root publishes.
void run_and_publish(Root& r, model::Command command, ui::Window& w, RootCx& cx)
{
    (void)r.dispatch(std::move(command), Feedback::silent(), w, cx);
}

void on_field_event(text_field::TextFieldEvent const& event, ui::WindowHandle const& window)
{
    (void)window.update_root<Root>([&](Root& r, ui::Window& w, RootCx& cx) {
        if (auto const* changed = std::get_if<text_field::TextFieldEvent::Changed>(&event.value)) {
            run_and_publish(r, model::Command::SearchHistory { changed->text }, w, cx);
        } else if (std::holds_alternative<text_field::TextFieldEvent::Submit>(event.value)) {
            auto const& h = r.model.history;
            // The sign is tested before the cast to an unsigned index. With an empty list,
            // selection 0 fails 0 < 0 and Submit only publishes.
            if (h.selected >= 0 && std::size_t(h.selected) < h.results.size())
                r.open_history_hit(h.results[std::size_t(h.selected)].session_id, w, cx);
            else
                r.publish(w, cx);
        } else {
            run_and_publish(r, model::Command::CloseHistory {}, w, cx);
        }
    });
}

Editing search_field(std::string const& query, ui::Window& w, RootCx& cx)
{
    auto field = cx.app().new_entity<text_field::TextField>([&](text_field::TextField::Cx& fcx) {
        auto f = text_field::TextField::new_(fcx, query);
        f.placeholder = placeholder;
        f.frameless = true; // the search row around it is the field's only frame
        return f;
    });
    Editing e { "history", field, {} };
    // The subscription is stored beside the field, so resetting the Editing lets go of both. The
    // handler keeps a window handle and reaches the root through it for each event.
    e.subscriptions.push_back(cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
        [window = w.handle()](ui::Entity<text_field::TextField>&, text_field::TextFieldEvent const& event,
            ui::App&) { on_field_event(event, window); }));
    return e;
}

} // namespace

// Only the active session's transcript is at hand, so the result has one entry at most, and none
// without an active session.
history::Texts Root::cached_texts() const
{
    history::Texts texts;
    if (!model.active_session_id)
        return texts;
    auto& list = texts[*model.active_session_id];
    for (auto const& m : model.transcript)
        for (auto const& part : m.parts)
            if (auto const* t = part.as<model::TextPart>())
                list.push_back(t->text);
    return texts;
}

// Searches again for the query left by the last use. Nobody waits for this answer, so the
// receiving end is simply held until the call returns.
void Root::open_history(ui::Window& w, RootCx& cx)
{
    auto [reply, unheard] = reply_channel();
    search_history(model.history.query, std::move(reply), w, cx);
}

// Each call answers `reply` once: here when the search is local, or in history_results when a
// worker took it. Until the worker's outcome arrives, the earlier results stay in place with
// `loading` set.
void Root::search_history(std::string query, Reply reply, ui::Window& w, RootCx& cx)
{
    auto& h = model.history;
    focus_requests[static_cast<std::size_t>(Overlay::history)] = FocusRequest::open;
    if (!h.open || !history_field) {
        if (!schedule_fields.empty()) {
            schedule_fields.clear();
            w.refresh();
        }
        h.open = true;
        history_field = search_field(h.query, w, cx);
    }
    history_field->field.update(cx.app(), [&](text_field::TextField& f, text_field::TextField::Cx& fcx) {
        // Text typed into the field is already there; only a query from elsewhere, such as an
        // automation command, has to be written into it.
        if (f.text != query)
            f.set_text(query, fcx);
    });
    h.query = query;
    ++h.generation;
    h.selected = 0;
    // The new number must be stored before the worker starts, or the worker would find a different
    // one and cancel itself. Storing it also tells older workers to stop.
    history_generation->store(h.generation);
    // A blank query stays local even with a client.
    if (client && tx && !base::text::trim(query).empty()) {
        h.loading = true;
        // The worker gets its own copies. `reply` is copied too, not moved, because the local
        // search below still answers through it when no thread starts.
        auto started = spawn_detached([c = *client, query, search = h.generation,
                                          current = history_generation, t = *tx, reply]() mutable {
            t.send(Msg::HistoryResults { search_job(c, query, search, *current), std::move(reply), search });
        });
        if (started)
            return;
        // No thread: the search is the local one, as without a server.
        std::fprintf(stderr, "cannot search the history: %s\n", no_thread_text);
    }
    h.results = history::local_matches(model.sessions, cached_texts(), query);
    h.loading = false;
    answer(reply, ok());
    w.refresh();
}

void Root::history_results(std::uint64_t search, HistoryOutcome outcome, Reply reply)
{
    auto& h = model.history;
    // An outdated outcome leaves the popup's state alone, but its caller is still answered below.
    if (search == h.generation) {
        auto* hits = std::get_if<std::vector<history::HistoryHit>>(&outcome);
        // An empty list from the server is treated like a failure: the local search gets its turn.
        if (hits && !hits->empty()) {
            h.results = std::move(*hits);
        } else {
            if (auto const* error = std::get_if<std::string>(&outcome))
                std::fprintf(stderr, "cannot search the history: %s\n", error->c_str());
            // With the numbers equal, `h.query` is still the text this search was started with, as
            // both are set together.
            h.results = history::local_matches(model.sessions, cached_texts(), h.query);
        }
        h.loading = false;
        h.selected = 0;
    }
    answer(reply, ok());
}

void Root::close_history(ui::Window& w)
{
    // Without this, closing twice would ask for the focus to be given back again.
    if (!model.history.open)
        return;
    // The query and results are kept, and open_history starts from that query. The generation is
    // unchanged too, so a search still running delivers its results.
    model.history.open = false;
    history_field.reset();
    // The field held the focus: the next frame gives it back to what had it before.
    focus_requests[static_cast<std::size_t>(Overlay::history)] = FocusRequest::close;
    w.refresh();
}

// The id is taken by value because the field's handler passes it out of the result list, which may
// change while the command runs.
void Root::open_history_hit(std::string session_id, ui::Window& w, RootCx& cx)
{
    close_history(w);
    (void)execute(model::Command::SelectSession { std::move(session_id) }, w, cx);
    publish(w, cx);
}
