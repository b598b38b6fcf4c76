#pragma once

// The terminal pane and the terminals behind it: one embedded terminal per session (and one for the
// window without a session), started when the pane opens, sized to the grid the pane offers, and
// shown with the shell's name and folder above the screen of the active one, which takes the focus
// on a press and turns keys, pastes and the wheel into terminal input.

#include <app/core/services.hpp>
#include <app/terminal/terminal.hpp>

#include <ui/clock.hpp>
#include <ui/div.hpp>
#include <ui/element.hpp>
#include <ui/focus.hpp>
#include <ui/input/event.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace ui {
class App;
class Window;
}
namespace views {
struct Frame;
}

namespace terminal {

// The terminal's text is 12.5/15 of the font size; a row is 1.4 of it, to the nearest pixel.
float text_size(float font_size);
float row_height(float font_size);
// The width of one character cell of the monospaced font at the terminal's text size, measured.
float cell_width(ui::Window&, std::string const& mono, float text_size);

// The rows and columns the pane offers.
struct Grid {
    std::uint16_t rows = 24;
    std::uint16_t cols = 80;
    friend bool operator==(Grid, Grid) = default;
};
// The grid of an area: whole cells, 2 to 300 rows and 10 to 500 columns.
Grid grid_for(float width, float height, float cell_width, float row_height);
// Whole rows of a wheel turn, the distance the conversation's wheel scrolls (a turn given in lines is
// `wheel_line` pixels a line, the window's, as there): at least one, halves away from zero; positive
// goes back.
std::int32_t wheel_lines(ui::ScrollWheelEvent const&, float row_height, float wheel_line);

class Terminals {
public:
    // The screen's focus target comes from the window.
    explicit Terminals(ui::FocusHandle focus)
        : m_focus(std::move(focus))
    {
    }

    // The key of the active terminal: the active session's id, empty without one.
    static std::string active_key(Services const&);
    Terminal* active(Services const&);
    Terminal const* active(Services const&) const;
    Terminal const* find(std::string const& key) const;

    // Shows the pane, asks for the screen's focus, and starts the active key's shell when it has
    // none or it ended.
    Terminal& open(Services&);
    // Types into the pane's terminal, opened first when none is.
    base::json::Value run(Services&, model::Command::TerminalInput&, ui::Window&, RootCx&);
    // A new terminal for the key in the active folder, in place of the one there (hung up);
    // `program` in place of the login shell (the screens' fixed output).
    Terminal& start(Services&, std::string const& key, std::optional<std::vector<std::string>> program = {});
    // A deleted session's terminal goes, and its shell with it; on quitting, every one.
    void forget(std::string const& key);
    void close_all() { m_terminals.clear(); }
    // Output of a reader thread, applied when it is of the terminal under its key now; true when
    // the key is the active one (the pane repaints).
    bool output(Services&, Msg::TerminalOutput&);
    // When the active terminal's output asks for its frame: at once (zero), unless it asked less
    // than its gap ago, then once that gap after it (the wait); none while that frame waits.
    // The first output after a key is sent asks at once, whatever flows: the echo is never put off.
    // A flood is drawn a frame a gap, not a frame a read: on a busy core, frames drawn as fast as
    // reads came took the time the shell and the reads needed. The gap is the `flood_gap` of the
    // window's last frame, which took `frame` to draw.
    std::optional<ui::Duration> repaint_after(ui::Instant now, ui::Duration frame);
    // A flood's frames take at most a tenth of its time: nine times a frame's time between them,
    // from `repaint_gap` to `longest_gap` (a flood is still drawn twenty-five times a second: with the
    // slice of output applied before a frame, one comes within 50 ms on a busy core, where a 50 ms gap
    // let it come later). On one core, frames 8 ms apart were half the UI thread's time in a flood,
    // time the shell wanted.
    static ui::Duration flood_gap(ui::Duration frame);
    // The frame that waited is asked for, at `now`.
    void repainted(ui::Instant now);
    static constexpr auto repaint_gap = std::chrono::milliseconds(8);
    static constexpr auto longest_gap = std::chrono::milliseconds(40);
    // The grid every terminal takes, shown or not.
    void resize(Grid);
    Grid grid() const { return m_grid; }
    // The active terminal's text (the snapshot's), empty without one.
    std::string text(Services const&) const;

    bool is_focused(ui::Window const& window) const { return m_focus.is_focused(window); }
    ui::FocusHandle const& focus() const { return m_focus; }

    // The pane's column; the view that places it frames it with its resize handle.
    ui::AnyElement render(views::Frame&);
    // A key on the focused screen; true when the terminal took it.
    bool key_down(Services&, ui::Keystroke const&, ui::Window&, ui::App&, RootCx&);

private:
    ui::AnyElement header(views::Frame&);
    ui::AnyElement screen_lines(views::Frame&);
    ui::AnyElement screen_view(views::Frame&);

    std::map<std::string, Terminal> m_terminals;
    // When output last asked for a frame at once, whether a frame it put off waits, and whether a
    // key was sent since the last output.
    std::optional<ui::Instant> m_repaint_asked;
    bool m_repaint_waits = false;
    bool m_echo_due = false;
    Grid m_grid;
    bool m_focus_request = false;
    ui::FocusHandle m_focus;
};

}
