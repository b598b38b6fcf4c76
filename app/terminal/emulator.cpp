#include <app/terminal/emulator.hpp>
#include <app/terminal/guard.hpp>

#include <base/text.hpp>

#include <vterm.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace terminal {

namespace {

    using Line = std::vector<VTermScreenCell>;

    Color color_of(VTermColor const& c, bool fg)
    {
        if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
            return {};
        if (VTERM_COLOR_IS_INDEXED(&c))
            return { Color::Kind::indexed, c.indexed.idx };
        return { Color::Kind::rgb, 0, c.rgb.red, c.rgb.green, c.rgb.blue };
    }

    // libvterm marks the right half of a wide character with this in place of a character.
    constexpr std::uint32_t right_half = 0xFFFFFFFF;

    Cell cell_of(VTermScreenCell const& c)
    {
        Cell out;
        if (c.chars[0] == right_half) {
            out.right_half = true;
            return out;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
            base::text::append_utf8(out.text, static_cast<char32_t>(c.chars[i]));
        out.wide = c.width == 2;
        out.fg = color_of(c.fg, true);
        out.bg = color_of(c.bg, false);
        out.bold = c.attrs.bold;
        out.italic = c.attrs.italic;
        out.underline = c.attrs.underline != VTERM_UNDERLINE_OFF;
        out.reverse = c.attrs.reverse;
        return out;
    }

}

struct Emulator::State {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    std::size_t limit = 0;
    std::deque<Line> scrollback; // oldest first
    int offset = 0; // lines of the main screen's view scrolled back
    bool alt = false;
    bool cursor_visible = true;
    std::string replies;
    Guard guard;
    // While output is fed, libvterm's own answers are dropped: the terminal answers only the
    // queries the guard finds.
    bool feeding = false;

    static int push_line(int cols, VTermScreenCell const* cells, void* user)
    {
        auto& s = *static_cast<State*>(user);
        if (s.limit == 0)
            return 1;
        Line line;
        if (s.scrollback.size() >= s.limit) {
            line = std::move(s.scrollback.front());
            s.scrollback.pop_front();
        } else if (s.offset > 0) {
            // A view scrolled back keeps showing the lines it showed.
            ++s.offset;
        }
        line.assign(cells, cells + cols);
        s.scrollback.push_back(std::move(line));
        return 1;
    }

    static int pop_line(int cols, VTermScreenCell* cells, void* user)
    {
        auto& s = *static_cast<State*>(user);
        if (s.scrollback.empty())
            return 0;
        auto const& line = s.scrollback.back();
        VTermScreenCell blank {};
        blank.width = 1;
        vterm_color_rgb(&blank.fg, 0, 0, 0);
        blank.fg.type |= VTERM_COLOR_DEFAULT_FG;
        vterm_color_rgb(&blank.bg, 0, 0, 0);
        blank.bg.type |= VTERM_COLOR_DEFAULT_BG;
        for (int i = 0; i < cols; ++i)
            cells[i] = i < static_cast<int>(line.size()) ? line[static_cast<std::size_t>(i)] : blank;
        // A line kept from a wider screen may end in the left half of a wide character; libvterm
        // 0.1.4 would write its right half past the end of the row.
        if (cols > 0 && cells[cols - 1].width > 1)
            cells[cols - 1] = blank;
        s.scrollback.pop_back();
        s.offset = std::min(s.offset, static_cast<int>(s.scrollback.size()));
        return 1;
    }

    static int set_prop(VTermProp prop, VTermValue* value, void* user)
    {
        auto& s = *static_cast<State*>(user);
        if (prop == VTERM_PROP_ALTSCREEN)
            s.alt = value->boolean != 0;
        else if (prop == VTERM_PROP_CURSORVISIBLE)
            s.cursor_visible = value->boolean != 0;
        return 1;
    }

    static void output(char const* bytes, std::size_t len, void* user)
    {
        auto& s = *static_cast<State*>(user);
        if (!s.feeding)
            s.replies.append(bytes, len);
    }

    static VTermScreenCallbacks const* callbacks()
    {
        static VTermScreenCallbacks const c = [] {
            VTermScreenCallbacks c {};
            c.settermprop = &set_prop;
            c.sb_pushline = &push_line;
            c.sb_popline = &pop_line;
            return c;
        }();
        return &c;
    }

    // What the keyboard side of libvterm writes for `press`, taken back out of the replies.
    template<class F> std::string probe(F&& press)
    {
        auto before = replies.size();
        press();
        auto out = replies.substr(before);
        replies.resize(before);
        return out;
    }
};

Emulator::Emulator(int rows, int cols, std::size_t scrollback)
    : m(std::make_unique<State>())
{
    m->limit = scrollback;
    m->vt = vterm_new(rows, cols);
    vterm_set_utf8(m->vt, 1);
    vterm_output_set_callback(m->vt, &State::output, m.get());
    m->screen = vterm_obtain_screen(m->vt);
    vterm_screen_set_callbacks(m->screen, State::callbacks(), m.get());
    vterm_screen_enable_altscreen(m->screen, 1);
    vterm_screen_reset(m->screen, 1);
}

Emulator::~Emulator()
{
    vterm_free(m->vt);
}

namespace {

    // Puts a cursor that stands past the edge of the screen on its last row or column.
    void keep_cursor_on_screen(VTerm* vt, bool margins = false)
    {
        int rows = 0, cols = 0;
        vterm_get_size(vt, &rows, &cols);
        VTermPos pos {};
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        if (!margins && pos.row >= 0 && pos.row < rows && pos.col >= 0 && pos.col < cols)
            return;
        auto move = std::string(margins ? "\x1b[r" : "") + "\x1b["
            + std::to_string(std::clamp(pos.row, 0, rows - 1) + 1) + ";"
            + std::to_string(std::clamp(pos.col, 0, cols - 1) + 1) + "H";
        vterm_input_write(vt, move.data(), move.size());
    }

    // Hands libvterm what the guard lets through and answers the queries it finds.
    struct Feed final : Guard::Sink {
        VTerm* vt;
        std::string& replies;

        Feed(VTerm* vt, std::string& replies)
            : vt(vt)
            , replies(replies)
        {
        }
        void pass(std::string_view bytes) override { vterm_input_write(vt, bytes.data(), bytes.size()); }
        void ask(Guard::Query q, std::uint32_t count) override
        {
            switch (q) {
            case Guard::Query::repeat:
                repeat(count);
                break;
            case Guard::Query::restored:
                keep_cursor_on_screen(vt);
                break;
            case Guard::Query::attributes: // DA: a VT100 with advanced video
                replies += "\x1b[?1;2c";
                break;
            case Guard::Query::status: // DSR 5: ready
                replies += "\x1b[0n";
                break;
            case Guard::Query::cursor: { // DSR 6: CPR, from 1
                VTermPos pos {};
                vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
                replies += "\x1b[" + std::to_string(pos.row + 1) + ";" + std::to_string(pos.col + 1) + "R";
                break;
            }
            }
        }

        // REP: the character before the cursor again, up to the end of the row, as libvterm would
        // when that character is the last one printed (as programs send it); nothing without one.
        void repeat(std::uint32_t count)
        {
            int rows = 0, cols = 0;
            vterm_get_size(vt, &rows, &cols);
            VTermPos pos {};
            vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
            VTermScreenCell cell {};
            auto* screen = vterm_obtain_screen(vt);
            for (int back = 1; back <= 2; ++back) {
                if (pos.col - back < 0
                    || !vterm_screen_get_cell(screen, VTermPos { pos.row, pos.col - back }, &cell))
                    return;
                if (cell.chars[0] != right_half)
                    break;
            }
            if (cell.width < 1 || cell.chars[0] == 0 || cell.chars[0] == right_half)
                return;
            std::string glyph;
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
                base::text::append_utf8(glyph, static_cast<char32_t>(cell.chars[i]));
            auto end = std::min<std::int64_t>(pos.col + std::max<std::uint32_t>(count, 1), cols);
            std::string out;
            for (std::int64_t col = pos.col; col < end; col += cell.width)
                out += glyph;
            vterm_input_write(vt, out.data(), out.size());
        }
    };

}

void Emulator::feed(std::string_view bytes)
{
    Feed sink(m->vt, m->replies);
    m->feeding = true;
    m->guard.scan(bytes, sink);
    m->feeding = false;
}

std::string Emulator::take_replies()
{
    return std::exchange(m->replies, {});
}

int Emulator::rows() const
{
    int rows = 0, cols = 0;
    vterm_get_size(m->vt, &rows, &cols);
    return rows;
}

int Emulator::cols() const
{
    int rows = 0, cols = 0;
    vterm_get_size(m->vt, &rows, &cols);
    return cols;
}

void Emulator::set_size(int rows, int cols)
{
    int was_rows = 0, was_cols = 0;
    vterm_get_size(m->vt, &was_rows, &was_cols);
    if (rows == was_rows && cols == was_cols)
        return;
    vterm_set_size(m->vt, rows, cols);
    // libvterm 0.1.4 keeps the scrolling margins of the old size, and moves the cursor up by the
    // lines a shorter screen pushes off, past the top when it stood above them: either makes it write
    // outside the screen. The margins go back to the whole screen (as a program that set them sets
    // them again for the new size) and the cursor stays where it is, on the screen; a sequence the
    // output is in the middle of is ended.
    m->feeding = true;
    if (m->guard.in_sequence())
        vterm_input_write(m->vt, "\x18", 1);
    keep_cursor_on_screen(m->vt, true);
    m->feeding = false;
    m->guard = Guard {};
}

bool Emulator::alt_screen() const
{
    return m->alt;
}

bool Emulator::cursor_hidden() const
{
    return !m->cursor_visible;
}

bool Emulator::application_cursor_keys()
{
    // libvterm keeps the mode to itself; its own encoding of the up key tells it.
    return m->probe([&] { vterm_keyboard_key(m->vt, VTERM_KEY_UP, VTERM_MOD_NONE); }) == "\x1bOA";
}

bool Emulator::bracketed_paste()
{
    return !m->probe([&] { vterm_keyboard_start_paste(m->vt); }).empty();
}

std::pair<int, int> Emulator::cursor() const
{
    VTermPos pos {};
    vterm_state_get_cursorpos(vterm_obtain_state(m->vt), &pos);
    return { pos.row, pos.col };
}

int Emulator::scrolled_back() const
{
    return m->alt ? 0 : m->offset;
}

void Emulator::set_scrolled_back(int lines)
{
    if (m->alt)
        return;
    m->offset = std::clamp(lines, 0, static_cast<int>(m->scrollback.size()));
}

std::size_t Emulator::kept() const
{
    return m->alt ? 0 : m->scrollback.size();
}

void Emulator::erase_scrollback()
{
    if (m->alt)
        return;
    m->scrollback.clear();
    m->offset = 0;
}

std::optional<Cell> Emulator::cell(int row, int col) const
{
    if (row < 0 || col < 0 || row >= rows() || col >= cols())
        return std::nullopt;
    int back = scrolled_back();
    if (row < back) {
        auto const& line = m->scrollback[m->scrollback.size() - static_cast<std::size_t>(back - row)];
        if (col >= static_cast<int>(line.size()))
            return std::nullopt;
        return cell_of(line[static_cast<std::size_t>(col)]);
    }
    VTermScreenCell c {};
    if (!vterm_screen_get_cell(m->screen, VTermPos { row - back, col }, &c))
        return std::nullopt;
    return cell_of(c);
}

}
