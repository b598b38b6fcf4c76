#pragma once

// The memory panel: the search that follows the active session unless the user typed a query,
// answers taken by generation, the two-step forget, and the dialog. The room keeps the query, hits,
// selection and forget flow (state.hpp), written by its own operations alone, and its search field.

#include <app/core/editing.hpp>
#include <app/core/msg.hpp>
#include <app/core/services.hpp>
#include <app/memory/state.hpp>

#include <base/json/value.hpp>

#include <ui/element.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace views {
struct Frame;
}

namespace memory {

// What the rail loaded of the engine's memory, handed in by the caller that holds both: the
// standing rules brought to every prompt (none before a load) and the panel's status line.
struct Overview {
    std::span<std::string const> rules;
    std::string status;
};

class Memory {
public:
    // Opens the panel on the active session's own search.
    void open(Services&);
    void close(Services&, ui::Window&);
    // A search: `searched` when the user typed the query, else it follows the session.
    void search(Services&, std::string query, bool searched);
    // An answer of search `generation`; a later search's answer wins. `rule_count` standing
    // rules can be picked when there is no hit.
    void hits(
        Services&, std::uint64_t generation, Outcome<std::vector<memory_view::Hit>>, std::size_t rule_count);
    // The publish step: an open panel that follows the session searches again when it changed.
    void publish(Services&);
    void select(Services&, memory_view::Selected);
    // Forgetting: a dry run that previews, then the real forget once confirmed.
    void start_forget(Services&, std::string text);
    void confirm_forget(Services&);
    void cancel_forget(Services&);
    // An answer of the forget of `text`; true when memories were forgotten, so the engine's
    // overview is stale.
    bool forgot(Services&, std::string const& text, bool dry_run, Outcome<std::vector<std::string>>,
        ui::Window&, RootCx&);

    // Its command: a search the user typed, the panel opened first when it is closed.
    base::json::Value run(Services&, model::Command::MemorySearch&, ui::Window&, RootCx&);
    bool is_open() const { return m_state.open; }
    memory_view::MemoryDialog const& state() const { return m_state; }
    // Its part of the automation snapshot, "memory".
    void write_snapshot(base::json::Object&) const;

    // The dialog over the window while the panel is open; the search field is made on its first
    // frame.
    std::optional<ui::AnyElement> render(views::Frame&, Overview const&);

private:
    friend struct Testing; // the tests' and the screens' way to set a state directly
    std::string session_query(Services const&) const;
    void send_forget(Services&, std::string text, bool dry_run);
    // Enter searches (an empty query goes back to the session's own), Escape closes the panel.
    Editing search_field(views::Frame&);

    memory_view::MemoryDialog m_state;
    std::optional<Editing> m_search;
};

}
