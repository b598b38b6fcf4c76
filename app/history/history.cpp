// The history popup's search: its field, the server's search on a worker and the answer it posts
// back, the sessions and texts in memory without a server or a query, and closing.

#include <app/history/history.hpp>

#include <app/core/jobs.hpp>
#include <app/core/threads.hpp>
#include <app/model/session_list.hpp>
#include <app/model/transcript.hpp>
#include <app/model/viewmodel.hpp>
#include <app/widgets/text_field.hpp>

#include <base/json/codec.hpp>
#include <base/text.hpp>

#include <ui/window.hpp>

#include <cstdio>

namespace history {

namespace {

    constexpr std::size_t snippet_reads = 10; // sessions whose messages are read for a snippet
    constexpr char const* placeholder = "Search titles and messages";

    // The first snippet of the session's text parts, in message and part order.
    std::optional<std::string> message_snippet(
        qvx_api::Client const& c, std::string const& id, std::string_view query)
    {
        // A failed read counts as no snippet, so the hit falls back on its title and the search
        // itself goes on.
        auto list = jobs::messages_of(c, id);
        if (!list)
            return std::nullopt;
        for (auto const& m : model::messages_of(*list))
            for (auto const& part : m.parts)
                if (auto const* t = part.as<model::TextPart>())
                    if (auto s = snippet_in(t->text, query))
                        return s;
        return std::nullopt;
    }

    // Runs on the worker thread. It ends with the hits, an error's text, or HistoryCancelled once
    // `current` no longer holds this search's number; results() tells these apart by the
    // alternative the outcome holds.
    History::Outcome search_job(qvx_api::Client const& c, std::string const& query, std::uint64_t search,
        std::atomic<std::uint64_t> const& current)
    {
        auto trimmed = std::string(base::text::trim(query));
        auto sessions = c.search_sessions(trimmed, HistoryState::most_hits);
        if (!sessions)
            return jobs::text(sessions.error());
        std::vector<HistoryHit> hits;
        for (std::size_t i = 0; i < sessions->size(); ++i) {
            // Checked before each session's messages are read, so an outdated search stops after
            // at most the one read in progress.
            if (current.load() != search)
                return Msg::HistoryCancelled {};
            auto const& s = (*sessions)[i];
            // The title stands in where no message part matches, and for the sessions past the
            // first ten, whose messages are not read.
            std::string snippet = s.title;
            if (i < snippet_reads)
                if (auto found = message_snippet(c, s.id, trimmed))
                    snippet = std::move(*found);
            hits.push_back(hit(s.id, s.title, s.directory, s.time.updated, snippet));
        }
        return hits;
    }

    // The active session's loaded text parts, in transcript order; empty without one.
    Texts cached_texts(model::ViewModel const& vm)
    {
        Texts texts;
        if (!vm.active_session_id())
            return texts;
        // The entry is made even when the transcript has no text parts; local_matches then finds
        // nothing in it and goes on to the title. Other sessions have no entry and match by title
        // alone.
        auto& list = texts[*vm.active_session_id()];
        for (auto const& m : vm.transcript())
            for (auto const& part : m.parts)
                if (auto const* t = part.as<model::TextPart>())
                    list.push_back(t->text);
        return texts;
    }

}

// Builds the field with `query` in it and turns its events into actions: a change searches, a
// submit opens the selected hit, and what remains closes the popup. The subscription is kept in
// the returned Editing, beside the field it listens to.
Editing History::search_field(Services& s, std::string const& query, RootCx& cx)
{
    auto field = cx.app().new_entity<text_field::TextField>([&](text_field::TextField::Cx& fcx) {
        auto f = text_field::TextField::new_(fcx, query);
        f.placeholder = placeholder;
        f.frameless = true; // the search row around it is the field's only frame
        return f;
    });
    Editing e { "history", field, {} };
    // Every command from the field runs as a control's does, then the root publishes. The popup
    // lives in the root, which the link reaches only while it lives.
    e.subscriptions.push_back(cx.app().subscribe<text_field::TextField, text_field::TextFieldEvent>(field,
        [this, link = s.link()](
            ui::Entity<text_field::TextField>&, text_field::TextFieldEvent const& event, ui::App& app) {
            // Each branch below needs a window, so an event that comes without one is dropped.
            auto* window = app.window();
            if (!window)
                return;
            (void)link.update(app, [&](Services& root, RootCx& rcx) {
                auto& w = *window;
                if (auto const* changed = std::get_if<text_field::TextFieldEvent::Changed>(&event.value)) {
                    (void)root.dispatch(
                        model::Command::SearchHistory { changed->text }, Feedback::silent(), w, rcx);
                } else if (std::holds_alternative<text_field::TextFieldEvent::Submit>(event.value)) {
                    // With no hits, a `selected` of 0 is not below a size of 0, so a submit then
                    // only publishes.
                    auto const& h = m_state;
                    if (h.selected >= 0 && std::size_t(h.selected) < h.results.size())
                        open_hit(root, h.results[std::size_t(h.selected)].session_id, w, rcx);
                    else
                        root.publish(w, rcx);
                } else {
                    (void)root.dispatch(model::Command::CloseHistory {}, Feedback::silent(), w, rcx);
                }
            });
        }));
    return e;
}

// Each call takes a new generation number, which makes earlier searches stale. Then either a
// worker gets the query and carries the reply along in its message, or the hits are filled in and
// the reply is answered here.
bool History::search(Services& s, std::string query, Reply reply, ui::Window& w, RootCx& cx)
{
    auto& h = m_state;
    // An open popup without its field counts as opening too, since the field is dereferenced
    // below.
    bool opening = !h.open || !m_field;
    if (opening) {
        h.open = true;
        m_field = search_field(s, h.query, cx);
    }
    // A query typed in the field is already its text and is left alone; one from elsewhere is
    // written into it.
    m_field->field.update(cx.app(), [&](text_field::TextField& f, text_field::TextField::Cx& fcx) {
        if (f.text() != query)
            f.set_text(query, fcx);
    });
    h.query = query;
    // The number goes up for a search answered locally as well, so a worker still busy with an
    // older query cannot overwrite its hits.
    ++h.generation;
    h.selected = 0;
    // Workers compare against this shared counter. Each holds its own shared_ptr to it, so the
    // counter stays valid even if the History goes first.
    m_generation->store(h.generation);
    if (s.client() && s.tx() && !base::text::trim(query).empty()) {
        // The old hits are not cleared, so they stay in the list until the answer arrives.
        h.loading = true;
        // The worker gets copies and the shared counter, never `this` or the services. `reply` is
        // copied too, which leaves the original to be answered below when no thread starts.
        auto started = spawn_detached([c = *s.client(), query, search = h.generation, current = m_generation,
                                          t = *s.tx(), reply]() mutable {
            t.send(Msg::HistoryResults { search_job(c, query, search, *current), std::move(reply), search });
        });
        if (started)
            return opening;
        // No thread: the search is the local one, as without a server.
        std::fprintf(stderr, "cannot search the history: %s\n", no_thread_text);
    }
    h.results = local_matches(s.session_list().sessions(), cached_texts(s.model()), query);
    h.loading = false;
    answer(reply, ok());
    w.refresh();
    return opening;
}

// A stale answer leaves the hits, the selection and the loading flag alone, yet its reply is still
// answered: at generation 5, the answer of search 4 changes nothing and is told ok.
void History::results(Services& s, std::uint64_t search, Outcome outcome, Reply reply)
{
    auto& h = m_state;
    if (search == h.generation) {
        auto* hits = std::get_if<std::vector<HistoryHit>>(&outcome);
        // An empty answer from the server also goes to the local match, where a title or the
        // active session's loaded text may still hit.
        if (hits && !hits->empty()) {
            h.results = std::move(*hits);
        } else {
            if (auto const* error = std::get_if<std::string>(&outcome))
                std::fprintf(stderr, "cannot search the history: %s\n", error->c_str());
            // The numbers matched, so h.query is still the query this answer belongs to.
            h.results = local_matches(s.session_list().sessions(), cached_texts(s.model()), h.query);
        }
        h.loading = false;
        // The new list may be shorter than the old one, so the selection returns to the first row.
        h.selected = 0;
    }
    answer(reply, ok());
}

bool History::close(Services&, ui::Window& w)
{
    if (!m_state.open)
        return false;
    // Only the flag and the field go. The query and hits stay, and a search still running may fill
    // them in after the close.
    m_state.open = false;
    m_field.reset();
    w.refresh();
    return true;
}

void History::step_selection(int step)
{
    auto& h = m_state;
    auto n = static_cast<std::int64_t>(h.results.size());
    if (n == 0)
        return;
    // The second remainder brings a negative one back into range: with 5 hits, a step of -1 from
    // row 0 gives -1 % 5 = -1, then (-1 + 5) % 5 = 4, the last row.
    h.selected = ((h.selected + step) % n + n) % n;
}

void History::select(std::size_t index)
{
    // An index past the hits is ignored, which keeps `selected` inside the list.
    if (index < m_state.results.size())
        m_state.selected = static_cast<std::int64_t>(index);
}

void History::write_snapshot(base::json::Object& o) const
{
    o["history"] = base::json::to_value(m_state);
}

std::optional<ui::FocusHandle> History::focus_target(ui::App& app) const
{
    if (!m_field)
        return std::nullopt;
    return m_field->field.read(app).focus_handle;
}

// `session_id` is taken by value because a caller may pass it out of m_state.results; the copy
// holds whatever the two commands do to the hits. One publish follows for both.
void History::open_hit(Services& s, std::string session_id, ui::Window& w, RootCx& cx)
{
    (void)s.execute(model::Command::CloseHistory {}, w, cx);
    (void)s.execute(model::Command::SelectSession { std::move(session_id) }, w, cx);
    s.publish(w, cx);
}

}
