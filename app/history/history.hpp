#pragma once

// The history popup: its search field, the server's search on a worker (the sessions and texts in
// memory answer when there is no server or no query), the answer posted back, and the list's
// scroll. The room keeps the query, the hits and the selection (state.hpp), written by its own
// operations alone.

#include <app/core/editing.hpp>
#include <app/core/msg.hpp>
#include <app/core/reply.hpp>
#include <app/core/services.hpp>
#include <app/history/state.hpp>

#include <base/json/value.hpp>

#include <ui/div.hpp>
#include <ui/element.hpp>
#include <ui/focus.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace views {
struct Frame;
}

namespace history {

class History {
public:
    using Outcome = decltype(Msg::HistoryResults::outcome);

    // Searches `query`, opening the popup with its field first when it is closed (true then). The
    // answer is told on `reply` once the hits are in; the caller gives the field the focus.
    bool search(Services&, std::string query, Reply, ui::Window&, RootCx&);
    // The answer of search number `search`: a stale one is dropped, a failed or empty one gives
    // the sessions and texts in memory instead.
    void results(Services&, std::uint64_t search, Outcome, Reply);
    // Closes the popup; true when it was open (the caller gives the focus back).
    bool close(Services&, ui::Window&);
    // The field's focus handle while the popup is open, and the field.
    std::optional<ui::FocusHandle> focus_target(ui::App&) const;
    std::optional<Editing> const& field() const { return m_field; }
    bool is_open() const { return m_state.open; }
    HistoryState const& state() const { return m_state; }
    // The selection steps by `step` rows, round the list's ends; or rests on the hit at `index`.
    void step_selection(int step);
    void select(std::size_t index);
    // Its part of the automation snapshot, "history".
    void write_snapshot(base::json::Object&) const;
    // The overlay (view.cpp), none while closed.
    std::optional<ui::AnyElement> render(views::Frame&);

private:
    friend struct Testing; // the tests' and the screens' way to set a state directly
    // The popup closed through its command, then the hit's session selected.
    void open_hit(Services&, std::string session_id, ui::Window&, RootCx&);
    Editing search_field(Services&, std::string const& query, RootCx&);
    ui::Div row(views::Frame&, std::size_t index, HistoryHit const&, double now);

    HistoryState m_state;
    std::optional<Editing> m_field;
    // The newest search, which a worker's older search stops at.
    std::shared_ptr<std::atomic<std::uint64_t>> m_generation
        = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The (selected, hit count) the list last scrolled for.
    std::optional<std::pair<std::int64_t, std::size_t>> m_shown;
};

}
