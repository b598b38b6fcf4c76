#pragma once

// The terminal's screen as the pane draws it: one styled row per screen row, with the cells'
// colours taken from the theme's palette and made readable against their backgrounds.

#include <app/terminal/emulator.hpp>

#include <ui/geometry.hpp>
#include <ui/text/shaper.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace terminal {

// What the pane hands the rows: its font, its default colours, the cursor's and the theme's look.
struct RunStyle {
    std::string family;
    ui::Hsla text;
    ui::Hsla background;
    ui::Hsla cursor;
    bool dark = false;
};

struct StyledRow {
    std::string text;
    std::vector<ui::TextRun> runs; // together covering the text
    // Where the text is to be drawn apart, at its own column: each wide character, and what follows
    // one, starts a piece, so that it stands in its two cells whatever width the font gives it.
    // Empty when the row has none.
    struct Piece {
        int col = 0;
        std::size_t start = 0; // byte in `text`
        friend bool operator==(Piece, Piece) = default;
    };
    std::vector<Piece> pieces;
    // The cells that paint a background of their own, as runs of columns of one colour: the pane
    // fills them the whole row high, where the text's own background is only the font's height.
    struct Fill {
        int col = 0;
        int cols = 0;
        ui::Hsla color;
        friend bool operator==(Fill const&, Fill const&) = default;
    };
    std::vector<Fill> fills;
};

// Rows [first, end) of the view, `cols` cells wide, with the cursor cell drawn at `cursor`.
std::vector<StyledRow> screen_runs(Emulator const&, int cols, std::optional<std::pair<int, int>> cursor,
    RunStyle const&, int first, int end);

// The colour of one of the 256 indexed colours (the first 16 from the theme's palette).
ui::Hsla indexed_color(std::uint8_t index, bool dark);
// The text colour to draw on `background`: the same, or lighter or darker until it reads (3:1).
ui::Hsla readable(ui::Hsla text, ui::Hsla background);
// The WCAG 2.0 contrast ratio of two colours.
float contrast(ui::Hsla, ui::Hsla);
// Every style field alike; the lengths may differ.
bool same_style(ui::TextRun const&, ui::TextRun const&);

}
