#pragma once

// The terminal pane's screen as the root view draws it: one styled text per screen row, at a row
// height that follows the user's font size.

#include <app/frame/frame.hpp>

#include <ui/input/keystroke.hpp>
#include <ui/text/shaper.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace views {

// One row of the visible screen: its text and the runs that style it, together covering it.
struct TerminalRow {
    std::string text;
    std::vector<ui::TextRun> runs;
};

// What the pane shows of the active project's terminal.
struct TerminalScreen {
    std::string shell; // the pane's title
    std::vector<TerminalRow> rows; // top to bottom
    std::optional<std::pair<std::size_t, std::size_t>> cursor; // row and column, only while it is visible
};

// The terminal's text is 12.5/15 of the font size; a row is 1.4 of it, to the nearest pixel.
float terminal_text_size(float font_size);
float terminal_row_height(float font_size);
// The width of one character cell of the monospaced font at the terminal's text size, measured.
float terminal_cell_width(ui::Window&, std::string const& mono, float text_size);
// The bytes a key types into the terminal, when it types any without a control chord.
std::optional<std::string> terminal_key_text(ui::Keystroke const&);

// The visible screen of the active project's terminal, none without one. Until the terminal
// itself runs, the view model's terminal text stands for its screen, one row per line.
std::optional<TerminalScreen> terminal_screen(Frame&);

// Screen row `index`: a box of the row height that never wraps, holding the row's selectable text
// "terminal-row-<index>" unless the row is blank.
ui::Div terminal_row(Frame&, std::size_t index, TerminalRow const&, float row_height);

}
