// The memory panel's operations: opening and closing, the search that follows the active
// session unless the user typed a query, stale answers dropped by generation, and the two-step
// forget (a dry run that previews, then the real forget).

#include <app/memory/memory.hpp>

#include <app/core/reply.hpp>
#include <app/core/threads.hpp>
#include <app/model/active_session.hpp>
#include <app/model/folders.hpp>
#include <app/model/session_list.hpp>
#include <app/model/text.hpp>
#include <app/model/titles.hpp>

#include <base/json/codec.hpp>
#include <base/text.hpp>

#include <ui/window.hpp>

namespace {

constexpr char const* not_connected = "Not connected to the server yet.";
constexpr std::uint64_t search_limit = 30;

}

namespace memory {

// Falls through two sources: the active session's title, then the project folder's name. The
// folder serves when no session is active, when the session has no row in the list, and when its
// title gives nothing to search for.
std::string Memory::session_query(Services const& s) const
{
    if (s.active_session().active_session_id())
        if (auto const* row = s.session_list().row(*s.active_session().active_session_id())) {
            auto shown = model::shown_title(row->title);
            // "New session" is treated like an empty title: searching for those words would say
            // nothing about the session's subject.
            if (!shown.empty() && shown != "New session")
                return std::string(shown);
        }
    return model::folder_name(base::text::lossy_utf8(s.project_dir()));
}

void Memory::open(Services& s)
{
    auto& m = m_state;
    m.open = true;
    m.focus_search = true;
    m.forget.reset();
    // Set here as well as in search, because search returns before touching this flag when there
    // is no client. A typed query from an earlier opening would otherwise keep publish from
    // following the session.
    m.searched = false;
    search(s, session_query(s), false);
}

void Memory::close(Services& s, ui::Window& window)
{
    auto& m = m_state;
    if (!m.open)
        return;
    m.open = false;
    m.forget.reset();
    // Dropping the field discards whatever was typed in it. The generation stays as it is, so an
    // answer still under way is stored by hits even while the panel is closed.
    m_search.reset();
    s.pending_focus().reset();
    window.refresh();
}

void Memory::search(Services& s, std::string query, bool searched)
{
    auto& m = m_state;
    // Leaves before the generation moves on, so the previous query and hits stay in place and an
    // earlier search may still deliver.
    if (!s.client()) {
        m.error = not_connected;
        return;
    }
    // Each started search takes a new number and hits accepts only the latest. If search 4 is
    // still running when search 5 starts, answer 4 is dropped whichever arrives first.
    auto generation = ++m.generation;
    m.loading = true;
    m.error.reset();
    m.searched = searched;
    // Copied, since the original is moved into the worker below. publish compares against this
    // copy to notice a changed session.
    m.query = query;
    auto bound = s.client()->with_directory(base::text::lossy_utf8(s.project_dir()));
    auto sender = s.tx() ? *s.tx() : base::channel<Msg>().first;
    if (!spawn_detached(
            [c = std::move(bound), query = std::move(query), generation, t = std::move(sender)]() mutable {
                auto found = c.memory_search(std::move(query), search_limit);
                Outcome<std::vector<memory_view::Hit>> result = found
                    ? Outcome<std::vector<memory_view::Hit>>(memory_view::hits_from_json(
                        base::json::Value(base::json::Array(found->begin(), found->end()))))
                    : std::unexpected(std::move(found.error()));
                t.send(Msg::MemoryHits { std::move(result), generation });
            })) {
        // No search runs: nothing would ever clear the loading mark.
        m.loading = false;
        m.error = no_thread_text;
    }
}

// Takes the answer of the current search and repairs the selection. A failure keeps the old hits
// and selection and only sets the error.
void Memory::hits(Services&, std::uint64_t generation, Outcome<std::vector<memory_view::Hit>> result,
    std::size_t rule_count)
{
    auto& m = m_state;
    if (generation != m.generation)
        return;
    m.loading = false;
    if (!result) {
        m.error = result.error().text();
        return;
    }
    m.hits = std::move(*result);
    // The selection is kept by position, not by content. With 3 new hits, a selected hit 2 stays
    // and a selected hit 4 falls back to hit 0, or to rule 0 when there are no hits but some
    // rules.
    bool valid = m.selected
        && (m.selected->kind == memory_view::SelectedKind::hit ? m.selected->index < m.hits.size()
                                                               : m.selected->index < rule_count);
    if (valid)
        return;
    if (!m.hits.empty())
        m.selected = memory_view::Selected { memory_view::SelectedKind::hit, 0 };
    else if (rule_count > 0)
        m.selected = memory_view::Selected { memory_view::SelectedKind::rule, 0 };
    else
        m.selected.reset();
}

void Memory::publish(Services& s)
{
    auto const& m = m_state;
    if (!m.open || m.searched || m.loading)
        return;
    auto query = session_query(s);
    // A failed search has already stored its query, so the same session does not trigger it again
    // at every publish; only a different title or folder does.
    if (query != m.query)
        search(s, std::move(query), false);
}

base::json::Value Memory::run(Services& s, model::Command::MemorySearch& c, ui::Window& w, RootCx& cx)
{
    auto query = std::string(model::trim(c.query));
    // Opening has to come before the typed search: open marks the panel as following the session
    // and would replace the typed query. An empty query leaves an already open panel as it was.
    if (!m_state.open)
        (void)s.execute(model::Command::OpenMemory {}, w, cx);
    if (!query.empty())
        search(s, std::move(query), true);
    return ok();
}

void Memory::write_snapshot(base::json::Object& o) const
{
    o["memory"] = base::json::to_value(m_state);
}

void Memory::select(Services&, memory_view::Selected pick)
{
    m_state.selected = pick;
    m_state.forget.reset();
}

void Memory::start_forget(Services& s, std::string text)
{
    // The flow starts busy, so confirm_forget does nothing until the dry run has answered.
    m_state.forget = memory_view::Forget { text, std::nullopt, true };
    send_forget(s, std::move(text), true);
}

void Memory::confirm_forget(Services& s)
{
    auto& flow = m_state.forget;
    if (!flow || flow->busy)
        return;
    flow->busy = true;
    // The text is passed by value, so it survives send_forget resetting the flow it came from.
    send_forget(s, flow->text, false);
}

void Memory::cancel_forget(Services&)
{
    m_state.forget.reset();
}

void Memory::send_forget(Services& s, std::string text, bool dry_run)
{
    auto& m = m_state;
    if (!s.client()) {
        // As the search does: say so, and end the flow instead of leaving it checking.
        m.forget.reset();
        m.error = not_connected;
        return;
    }
    auto bound = s.client()->with_directory(base::text::lossy_utf8(s.project_dir()));
    auto sender = s.tx() ? *s.tx() : base::channel<Msg>().first;
    if (!spawn_detached([c = std::move(bound), text, dry_run, t = std::move(sender)]() mutable {
            auto reply = c.memory_forget(text, dry_run ? qvx_api::DryRun::yes : qvx_api::DryRun::no);
            // Starts as an empty list, so a successful reply without a "memories" array counts as
            // zero memories, not as an error.
            Outcome<std::vector<std::string>> result = std::vector<std::string> {};
            if (!reply) {
                result = std::unexpected(std::move(reply.error()));
            } else if (auto const* o = reply->if_object()) {
                if (auto const* list = o->if_contains("memories"); list && list->is_array())
                    for (auto const& v : list->get_array())
                        if (v.is_string())
                            result->emplace_back(v.get_string());
            }
            t.send(Msg::MemoryForgot { std::move(result), std::move(text), dry_run });
        })) {
        m.forget.reset();
        m.error = base::text::fill("Could not forget it: {}", no_thread_text);
    }
}

bool Memory::forgot(Services& s, std::string const& text, bool dry_run,
    Outcome<std::vector<std::string>> result, ui::Window& w, RootCx& cx)
{
    auto& m = m_state;
    // Answers are matched by text, not by generation: after a cancel or a new selection there is
    // no flow, and a late answer changes nothing.
    if (!m.forget || m.forget->text != text)
        return false;
    if (!result) {
        m.forget.reset();
        m.error = base::text::fill("Could not forget it: {}", result.error().text());
        return false;
    }
    if (dry_run) {
        m.forget->preview = std::move(*result);
        m.forget->busy = false;
        return false;
    }
    m.forget.reset();
    // The selected index may name another entry once memories are gone, so it is cleared and the
    // search below picks afresh, with the same query and mode.
    m.selected.reset();
    auto n = result->size();
    s.show_toast(
        n == 1 ? std::string("Forgot 1 memory") : base::text::fill("Forgot {} memories", std::to_string(n)),
        w, cx);
    search(s, m.query, m.searched);
    return true;
}

}
