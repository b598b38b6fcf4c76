#pragma once

// The terminal pane: the shell's name with Clear, Restart and close above the screen of the active
// project's terminal, one styled text per screen row at a row height that follows the user's font
// size; the screen takes the focus on a press and hands the terminal the keys typed on it.

#include <app/core/services.hpp>

#include <ui/div.hpp>
#include <ui/element.hpp>
#include <ui/focus.hpp>
#include <ui/input/event.hpp>
#include <ui/input/keystroke.hpp>
#include <ui/text/shaper.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui {
class App;
class Window;
}
namespace views {
struct Frame;
}

namespace terminal {

// One row of the visible screen: its text and the runs that style it, together covering it.
struct Row {
    std::string text;
    std::vector<ui::TextRun> runs;
};

// What the pane shows of the active project's terminal.
struct Screen {
    std::string shell; // the pane's title
    std::vector<Row> rows; // top to bottom
    std::optional<std::pair<std::size_t, std::size_t>> cursor; // row and column, only while it is visible
};

// The terminal's text is 12.5/15 of the font size; a row is 1.4 of it, to the nearest pixel.
float text_size(float font_size);
float row_height(float font_size);
// The width of one character cell of the monospaced font at the terminal's text size, measured.
float cell_width(ui::Window&, std::string const& mono, float text_size);
// The bytes a key types into the terminal, when it types any without a control chord.
std::optional<std::string> key_text(ui::Keystroke const&);

// The visible screen of the active project's terminal, none without one. Until the terminal
// itself runs, the view model's terminal text stands for its screen, one row per line.
std::optional<Screen> screen(views::Frame&);

// Screen row `index`: a box of the row height that never wraps, holding the row's selectable text
// "terminal-row-<index>" unless the row is blank.
ui::Div row(views::Frame&, std::size_t index, Row const&, float row_height);

class Terminal {
public:
    // The screen's focus target comes from the window.
    explicit Terminal(ui::FocusHandle focus)
        : m_focus(std::move(focus))
    {
    }

    // The screen holds the keyboard focus (a closed pane hands it to the composer).
    bool is_focused(ui::Window const& window) const { return m_focus.is_focused(window); }
    ui::FocusHandle const& focus() const { return m_focus; }

    // The pane's column; the view that places it frames it with its resize handle.
    ui::AnyElement render(views::Frame&);

private:
    ui::AnyElement screen_lines(views::Frame&, std::optional<Screen> const&);
    ui::AnyElement screen_view(views::Frame&, std::optional<Screen> const&);
    void screen_key(Services&, ui::KeyDownEvent const&, ui::Window&, ui::App&, RootCx&);

    ui::FocusHandle m_focus;
};

}
