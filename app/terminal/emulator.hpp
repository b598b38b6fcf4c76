#pragma once

// The screen state of one terminal: libvterm's state layer reads the output, and this keeps the
// cells of the main and the alternate screen in rows of its own, with the modes a program switches,
// the cursor, the answers to the queries it asks, and the lines scrolled off the main screen.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace terminal {

// A cell's colour: the screen's default, one of the 256 indexed colours, or a direct colour.
struct Color {
    enum class Kind : std::uint8_t { default_, indexed, rgb };
    Kind kind = Kind::default_;
    std::uint8_t index = 0;
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(Color const&, Color const&) = default;
};

// One cell as the view shows it. `text` is empty for a blank cell; `wide` marks a character that
// takes this cell and the next, whose cell is its `right_half`.
struct Cell {
    std::string text;
    bool wide = false;
    bool right_half = false;
    Color fg, bg;
    bool bold = false, italic = false, underline = false, reverse = false;
    // SGR 2, faint.
    bool dim = false;
};

// libvterm opened (by its first call where it is opened late); why not, where it is not there or
// lacks a function the emulator calls. Without it the screen keeps what `say` writes, nothing else.
std::optional<std::string> screen_library_missing();

class Emulator {
public:
    Emulator(int rows, int cols, std::size_t scrollback);
    ~Emulator();
    Emulator(Emulator const&) = delete;
    Emulator& operator=(Emulator const&) = delete;

    // Feeds output of the program; the answers to its queries collect until taken.
    void feed(std::string_view bytes);
    // Writes a line of ASCII on the screen from the top, wrapped at its width, without libvterm:
    // what the terminal says where libvterm is missing.
    void say(std::string_view text);
    std::string take_replies();

    int rows() const;
    int cols() const;
    // Both screens take the size; lines come back from the scrollback when the screen grows taller.
    void set_size(int rows, int cols);

    // The modes the program has switched.
    bool alt_screen() const;
    bool cursor_hidden() const;
    bool application_cursor_keys();
    bool bracketed_paste();

    // The cursor on the shown screen, row and column from 0.
    std::pair<int, int> cursor() const;

    // How far the shown screen's view is scrolled back into the kept lines (the alternate screen
    // keeps none); a set value is held between 0 and the lines kept.
    int scrolled_back() const;
    void set_scrolled_back(int lines);
    std::size_t kept() const;
    void erase_scrollback();

    // Cell `col` of view row `row` (0 at the top of what is in view), none past the screen.
    std::optional<Cell> cell(int row, int col) const;

private:
    void without_library(int rows, int cols);

    struct State;
    struct Feed;
    std::unique_ptr<State> m;
};

}
