// The memory panel's operations: opening and closing, the search that follows the active
// session unless the user typed a query, stale answers dropped by generation, and the two-step
// forget (a dry run that previews, then the real forget).

#include <app/core/threads.hpp>
#include <app/model/folders.hpp>
#include <app/model/text.hpp>
#include <app/panes/rail.hpp>
#include <app/panes/titles.hpp>
#include <app/shell/root.hpp>

#include <base/text.hpp>

#include <ui/window.hpp>

namespace {

constexpr char const* not_connected = "Not connected to the server yet.";
constexpr std::uint64_t search_limit = 30;

}

std::string Root::session_memory_query() const
{
    if (model.active_session_id)
        if (auto const* row = model.row(*model.active_session_id)) {
            // A default title says nothing about the work: "New session -
            // 2025-01-31T09:05:00.123Z" is shown as "New session", so the folder's name is
            // searched for instead.
            auto shown = shown_title(row->title);
            if (!shown.empty() && shown != "New session")
                return std::string(shown);
        }
    return model::folder_name(base::text::lossy_utf8(project_dir()));
}

// Each opening starts afresh: a forget left half done is dropped, and the query counts as not
// typed, so publish_memory may replace it later.
void Root::open_memory()
{
    auto& m = model.memory;
    m.open = true;
    m.focus_search = true;
    m.forget.reset();
    m.searched = false;
    rail.folder.reset();
    search_memory(session_memory_query(), false);
}

void Root::close_memory(ui::Window& window)
{
    auto& m = model.memory;
    if (!m.open)
        return;
    m.open = false;
    // Dropping the forget flow also makes memory_forgot ignore a reply still on its way.
    m.forget.reset();
    memory_search.reset();
    pending_focus.reset();
    window.refresh();
}

void Root::search_memory(std::string query, bool searched)
{
    auto& m = model.memory;
    if (!client) {
        m.error = not_connected;
        return;
    }
    // The number goes up before the search starts and travels with its answer. If a second search
    // starts while the first runs, the first one's answer carries the older number and memory_hits
    // drops it.
    auto generation = ++m.generation;
    m.loading = true;
    m.error.reset();
    m.searched = searched;
    m.query = query;
    auto bound = client->with_directory(base::text::lossy_utf8(project_dir()));
    auto sender = tx ? *tx : base::channel<Msg>().first;
    // The thread owns copies of all it needs and does not touch the root; its result comes back
    // only as a message.
    if (!spawn_detached(
            [c = std::move(bound), query = std::move(query), generation, t = std::move(sender)]() mutable {
                auto found = c.memory_search(std::move(query), search_limit);
                Outcome<std::vector<memory_view::Hit>> result = found
                    ? Outcome<std::vector<memory_view::Hit>>(memory_view::hits_from_json(
                        base::json::Value(base::json::Array(found->begin(), found->end()))))
                    : std::unexpected(found.error().text());
                t.send(Msg::MemoryHits { std::move(result), generation });
            })) {
        // No search runs: nothing would ever clear the loading mark.
        m.loading = false;
        m.error = no_thread_text;
    }
}

void Root::memory_hits(std::uint64_t generation, Outcome<std::vector<memory_view::Hit>> result)
{
    auto& m = model.memory;
    if (generation != m.generation)
        return;
    m.loading = false;
    if (!result) {
        // A failed search leaves the earlier hits and the selection in place beside the error.
        m.error = std::move(result.error());
        return;
    }
    m.hits = std::move(*result);
    auto const* rules = rail::standing_rules(rail.info);
    std::size_t rule_count = rules ? rules->size() : 0;
    // The selection is a position, so it is kept if that position still exists in its own list.
    // Hit 4 with only three new hits falls back to hit 0, or to the first rule when there are no
    // hits, or to nothing.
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

void Root::publish_memory()
{
    auto const& m = model.memory;
    // A typed query is left alone, and a search under way is not overtaken.
    if (!m.open || m.searched || m.loading)
        return;
    auto query = session_memory_query();
    // search_memory stores the query it was given, so publishing again with the same title starts
    // no new search.
    if (query != m.query)
        search_memory(std::move(query), false);
}

void Root::select_memory(memory_view::Selected pick)
{
    model.memory.selected = pick;
    // The forget flow belonged to the entry selected before, so its preview must not stay for
    // another.
    model.memory.forget.reset();
}

void Root::start_forget(std::string text)
{
    // The flow starts out busy, which makes confirm_forget refuse until the dry run has answered.
    model.memory.forget = memory_view::Forget { text, std::nullopt, true };
    send_forget(std::move(text), true);
}

void Root::confirm_forget()
{
    auto& flow = model.memory.forget;
    if (!flow || flow->busy)
        return;
    flow->busy = true;
    // The text is passed as a copy, because send_forget may reset the flow that holds it.
    send_forget(flow->text, false);
}

void Root::cancel_forget()
{
    model.memory.forget.reset();
}

void Root::send_forget(std::string text, bool dry_run)
{
    auto& m = model.memory;
    if (!client) {
        // As the search does: say so, and end the flow instead of leaving it checking.
        m.forget.reset();
        m.error = not_connected;
        return;
    }
    auto bound = client->with_directory(base::text::lossy_utf8(project_dir()));
    auto sender = tx ? *tx : base::channel<Msg>().first;
    if (!spawn_detached([c = std::move(bound), text, dry_run, t = std::move(sender)]() mutable {
            auto reply = c.memory_forget(text, dry_run ? qvx_api::DryRun::yes : qvx_api::DryRun::no);
            Outcome<std::vector<std::string>> result = std::vector<std::string> {};
            if (!reply) {
                result = std::unexpected(reply.error().text());
            } else if (auto const* o = reply->if_object()) {
                // Entries that are not strings are skipped, and a reply without the list gives an
                // empty result, not an error.
                if (auto const* list = o->if_contains("memories"); list && list->is_array())
                    for (auto const& v : list->get_array())
                        if (v.is_string())
                            result->emplace_back(v.get_string());
            }
            // The text and the kind of run go back with the result, so that the answer can be
            // matched to the flow still open.
            t.send(Msg::MemoryForgot { std::move(result), std::move(text), dry_run });
        })) {
        m.forget.reset();
        m.error = base::text::fill("Could not forget it: {}", no_thread_text);
    }
}

void Root::memory_forgot(std::string const& text, bool dry_run, Outcome<std::vector<std::string>> result,
    ui::Window& w, RootCx& cx)
{
    auto& m = model.memory;
    // An answer for a cancelled flow or for another text is dropped.
    if (!m.forget || m.forget->text != text)
        return;
    if (!result) {
        m.forget.reset();
        m.error = base::text::fill("Could not forget it: {}", result.error());
        return;
    }
    if (dry_run) {
        // The dry run ends here: its list becomes the preview, and clearing busy lets the user
        // confirm.
        m.forget->preview = std::move(*result);
        m.forget->busy = false;
        return;
    }
    m.forget.reset();
    // The selected entry may be among those just forgotten, so the selection goes before the new
    // search picks another.
    m.selected.reset();
    auto n = result->size();
    show_toast(
        n == 1 ? std::string("Forgot 1 memory") : base::text::fill("Forgot {} memories", std::to_string(n)),
        w, cx);
    rail.folder.reset();
    // Searches again with the same query and the same mark, so a typed query still counts as
    // typed.
    search_memory(m.query, m.searched);
}
