#pragma once

// The command palette: its query field, the list's scroll, the focus it takes and gives back, and
// what an entry leaves for the next frame. What the entries are and what each runs is
// catalogue.hpp's; the room keeps the query, the matched entries and the selection (state.hpp),
// written by its own operations alone.

#include <app/core/a11y.hpp>
#include <app/core/editing.hpp>
#include <app/core/services.hpp>
#include <app/palette/catalogue.hpp>
#include <app/palette/state.hpp>

#include <base/json/value.hpp>

#include <ui/element.hpp>
#include <ui/focus.hpp>
#include <ui/scroll.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace views {
struct Frame;
}

namespace palette {

class Palette {
public:
    explicit Palette(Hints hints)
        : m_hints(hints)
    {
    }

    // Opens on every entry with an empty query; its field takes the focus on the next frame.
    void open(Services&, ui::Window&, RootCx&);
    // Closes and clears it; the focus goes back on the next frame.
    void close(Services&, ui::Window&, RootCx&);
    // An open palette lists what there is now (a session made or pinned while it is open),
    // keeping the highlighted entry; publish calls it.
    void follow(Services&);
    // Its commands: the palette opened, or closed.
    base::json::Value run(Services&, model::Command::OpenPalette&, ui::Window&, RootCx&);
    base::json::Value run(Services&, model::Command::ClosePalette&, ui::Window&, RootCx&);
    // The highlight steps down or up a row, round the list's ends; or rests on the row at `index`.
    void step_selection(bool down);
    void select(std::size_t index);
    // What running an entry answers, and the part of it that is another feature's, for the
    // caller: a session's deletion to confirm, or the commit message field to focus (the changes
    // pane is shown first).
    struct Ran {
        base::json::Value answer;
        std::optional<Target> handoff;
    };
    // Runs entry `id`, looked up in the catalogue as it is now, once the palette has closed. A
    // rename, the session search and the folder field wait for the next frame.
    Ran run(Services&, std::string_view id, ui::Window&, RootCx&);
    // The frame's first step: the focus taken or given back, then what an entry left for this
    // frame, for the caller to start.
    std::optional<Target> frame_start(Services&, ui::Window&, RootCx&);
    // The overlay (view.cpp), none while closed.
    std::optional<ui::AnyElement> render(views::Frame&);
    // The query field, while open.
    std::optional<Editing> const& field() const { return m_field; }
    bool is_open() const { return m_state.open; }
    PaletteState const& state() const { return m_state; }
    // Its part of the automation snapshot, "palette".
    void write_snapshot(base::json::Object&) const;

private:
    friend struct Testing; // the tests' and the screens' way to set a state directly
    enum class Focus : std::uint8_t { none, take, give_back };

    PaletteState m_state;
    Hints m_hints;
    std::optional<Editing> m_field;
    std::optional<Target> m_pending;
    Focus m_focus = Focus::none;
    std::optional<a11y::Return> m_focus_back;
    // The list's scroll, and the (selected row, row count) it last scrolled for.
    ui::ScrollHandle m_scroll;
    std::optional<std::pair<std::size_t, std::size_t>> m_scrolled;
};

}
