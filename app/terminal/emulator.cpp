#include <app/terminal/cells.hpp>
#include <app/terminal/emulator.hpp>
#include <app/terminal/guard.hpp>

#include <base/text.hpp>

#include <vterm.h>

#if QVX_VTERM_CALLS
#include <base/late_library.hpp>

extern "C" [[gnu::visibility("hidden")]] base::LateLibrary qvx_vterm_library;
#endif

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <deque>
#include <vector>

namespace terminal {

namespace {

    constexpr std::uint32_t right_half = Glyph::right_half;

    Color color_of(VTermColor const& c, bool fg)
    {
        if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
            return {};
        if (VTERM_COLOR_IS_INDEXED(&c))
            return { Color::Kind::indexed, c.indexed.idx };
        return { Color::Kind::rgb, 0, c.rgb.red, c.rgb.green, c.rgb.blue };
    }

    // A character takes two cells when the next one holds its right half.
    int width_at(Row const& row, int col)
    {
        return col + 1 < row.width && row.at(col + 1).ch == right_half ? 2 : 1;
    }

    // One screen's rows as a ring: view row `r` is `rows[(top + r) % rows.size()]`, so a scroll of
    // the whole screen moves the top, not the cells.
    struct Buffer {
        std::vector<Row> rows;
        std::size_t top = 0;

        // Every glyph written looks its row up: with `top` and `r` both below the size, one
        // subtraction wraps it, where a division would cost more than the rest of the write.
        std::size_t at(int r) const
        {
            auto i = top + static_cast<std::size_t>(r);
            return i >= rows.size() ? i - rows.size() : i;
        }
        Row& line(int r) { return rows[at(r)]; }
        Row const& line(int r) const { return rows[at(r)]; }
    };

    // The printable bytes libvterm has been seen to print as themselves, of those a character set
    // it has prints otherwise: the DEC graphics set the letters and `` `{|}~ ``, the British one
    // `#`; every other printable byte reads as itself in each.
    struct Plain {
        bool letters = false, pound = false;

        bool allows(unsigned char c) const { return c == '#' ? pound : c < 0x60 || letters; }
        // libvterm printed `c` as it is.
        void saw(unsigned char c)
        {
            pound = pound || c == '#';
            letters = letters || c >= 0x60;
        }
    };

}

// libvterm's state layer reads the output and moves the cursor; the cells are kept here, in rows
// of our own, so that a line scrolled off is moved into the scrollback whole and the screen's rows
// are never copied. What each callback does to the cells is what libvterm 0.1.4's screen does.
struct Emulator::State {
    VTerm* vt = nullptr;
    VTermState* state = nullptr;
    int rows = 0, cols = 0;
    Buffer buffers[2]; // the main screen, the alternate screen
    int active = 0;
    Pen pen;
    Styles styles;
    // The index of `pen`, found again once it changes.
    std::uint32_t pen_index = 0;
    bool pen_changed = true;
    bool global_reverse = false;
    std::size_t limit = 0;
    std::string said; // what `say` wrote, without libvterm
    std::deque<Row> scrollback; // oldest first, each as wide as its screen was
    int offset = 0; // lines of the main screen's view scrolled back
    bool alt = false;
    bool cursor_visible = true;
    std::string replies;
    Guard guard;
    // While output is fed, libvterm's own answers are dropped: the terminal answers only the
    // queries the guard finds.
    bool feeding = false;
    // The scrolls and erases libvterm asked for: a character it printed with none is a plain glyph.
    std::uint32_t moves = 0;
    // Whether origin mode may be on.
    bool origin = false;
    // What the runs of text so far told of the character sets, while they stay the same.
    Plain plain;

    Row& line(int r) { return buffers[active].line(r); }
    // The row the last glyph went to, found again at once for the next one on it. A row's place in
    // its buffer changes only as the whole screen scrolls, as the size changes and as the screens
    // switch, and each of those forgets it.
    int hot_row = -1;
    Row* hot = nullptr;
    Row& glyph_line(int r)
    {
        if (r != hot_row) {
            hot = &line(r);
            hot_row = r;
        }
        return *hot;
    }
    Row const& line(int r) const { return buffers[active].line(r); }

    // The rows libvterm's state has; fewer than ours while it resizes.
    int state_rows() const
    {
        int r = 0, c = 0;
        vterm_get_size(vt, &r, &c);
        return std::min(r, rows);
    }

    template<class F> void each_glyph(F&& f)
    {
        for (auto& b : buffers)
            for (auto& row : b.rows)
                row.each(f);
        for (auto& row : scrollback)
            row.each(f);
    }

    // A full table drops what no cell uses any more, and the cells take the new indices.
    void sweep_pens()
    {
        std::vector<bool> used(styles.pens(), false);
        used[0] = true;
        each_glyph([&](Glyph const& g) { used[g.pen] = true; });
        auto to = styles.keep_pens(used);
        each_glyph([&](Glyph& g) { g.pen = to[g.pen]; });
        pen_changed = true;
    }

    void sweep_clusters()
    {
        std::vector<bool> used(styles.clusters(), false);
        auto is_cluster = [](Glyph const& g) { return g.ch != right_half && (g.ch & Glyph::cluster_bit); };
        each_glyph([&](Glyph const& g) {
            if (is_cluster(g))
                used[g.ch & ~Glyph::cluster_bit] = true;
        });
        auto to = styles.keep_clusters(used);
        each_glyph([&](Glyph& g) {
            if (is_cluster(g))
                g.ch = to[g.ch & ~Glyph::cluster_bit] | Glyph::cluster_bit;
        });
    }

    std::uint32_t pen_id(Pen const& p)
    {
        if (styles.pens_full())
            sweep_pens();
        return styles.pen_id(p);
    }

    std::uint32_t current_pen()
    {
        if (pen_changed) {
            pen_changed = false;
            pen_index = pen_id(pen);
        }
        return pen_index;
    }

    // One character is kept as it is, several as a cluster; the characters are scalar values, so
    // none has the cluster bit.
    std::uint32_t chars_id(std::uint32_t const* chars, int n)
    {
        if (n == 0)
            return 0;
        if (n == 1)
            return chars[0];
        if (styles.clusters_full())
            sweep_clusters();
        return styles.cluster_id(chars, n);
    }

    // The same pen with reverse video switched.
    std::uint32_t flipped(std::uint32_t id)
    {
        Pen p = styles.pen(id);
        p.reverse = !p.reverse;
        return pen_id(p);
    }

    void append_text(std::string& out, Glyph const& g) const
    {
        if (g.ch == 0 || g.ch == right_half)
            return;
        if (!(g.ch & Glyph::cluster_bit)) {
            base::text::append_utf8(out, static_cast<char32_t>(g.ch));
            return;
        }
        for (auto c : styles.cluster(g.ch)) {
            if (!c)
                break;
            base::text::append_utf8(out, static_cast<char32_t>(c));
        }
    }

    Cell cell_of(Row const& row, int col, bool reverse) const
    {
        auto const& g = row.at(col);
        Cell out;
        if (g.ch == right_half) {
            out.right_half = true;
            return out;
        }
        append_text(out.text, g);
        out.wide = width_at(row, col) == 2;
        auto const& pen = styles.pen(g.pen);
        out.fg = color_of(pen.fg, true);
        out.bg = color_of(pen.bg, false);
        out.bold = pen.bold;
        out.italic = pen.italic;
        out.underline = pen.underline != VTERM_UNDERLINE_OFF;
        out.reverse = (pen.reverse != 0) != reverse;
        out.dim = pen.dim;
        return out;
    }

    // A rectangle to the end of its rows leaves each row blank past its start, written or not.
    void erase_cells(VTermRect rect, bool selective)
    {
        int end_row = std::min(rect.end_row, state_rows());
        int start_col = std::max(rect.start_col, 0);
        int end_col = std::min(rect.end_col, cols);
        if (start_col >= end_col)
            return;
        Glyph blank;
        blank.pen = current_pen();
        for (int row = std::max(rect.start_row, 0); row < end_row; ++row) {
            auto const* info = vterm_state_get_lineinfo(state, row);
            blank.dwl = info->doublewidth;
            blank.dhl = info->doubleheight;
            auto& cells = line(row);
            bool to_end = end_col >= cells.width;
            if (to_end && !selective) {
                cells.clear_from(start_col, blank);
                continue;
            }
            cells.reach(to_end ? start_col : end_col);
            int last = to_end ? static_cast<int>(cells.cells.size()) : end_col;
            for (int col = start_col; col < last; ++col) {
                auto& g = cells.cells[static_cast<std::size_t>(col)];
                if (!(selective && g.protected_cell))
                    g = blank;
            }
            // Past the cells written, none is protected.
            if (to_end)
                cells.fill = blank;
        }
    }

    // Row `r` of the main screen goes to the scrollback whole; a row of the right width takes its
    // place (the oldest kept line's, once the scrollback is full), to be written over or erased.
    void push_row(int r)
    {
        auto& slot = line(r);
        if (limit == 0)
            return;
        Row spare;
        if (scrollback.size() >= limit) {
            spare = std::move(scrollback.front());
            scrollback.pop_front();
        } else if (offset > 0) {
            // A view scrolled back keeps showing the lines it showed.
            ++offset;
        }
        // The scroll erases the row that takes its place.
        if (global_reverse)
            slot.each([&](Glyph& g) { g.pen = flipped(g.pen); });
        scrollback.push_back(std::move(slot));
        spare.cells.clear();
        spare.fill = {};
        spare.width = cols;
        slot = std::move(spare);
    }

    // Where a scroll of `rect` moves its cells from and to.
    static void scroll_rects(VTermRect rect, int downward, int rightward, VTermRect& src, VTermRect& dest)
    {
        if (rightward >= 0) {
            dest.start_col = rect.start_col;
            dest.end_col = rect.end_col - rightward;
            src.start_col = rect.start_col + rightward;
            src.end_col = rect.end_col;
        } else {
            dest.start_col = rect.start_col - rightward;
            dest.end_col = rect.end_col;
            src.start_col = rect.start_col;
            src.end_col = rect.end_col + rightward;
        }
        if (downward >= 0) {
            dest.start_row = rect.start_row;
            dest.end_row = rect.end_row - downward;
            src.start_row = rect.start_row + downward;
            src.end_row = rect.end_row;
        } else {
            dest.start_row = rect.start_row - downward;
            dest.end_row = rect.end_row;
            src.start_row = rect.start_row;
            src.end_row = rect.end_row + downward;
        }
    }

    // Whole lines move: the ring turns for the whole screen, lines swap for a part of it.
    void move_lines(VTermRect rect, VTermRect dest, int downward)
    {
        auto& b = buffers[active];
        auto n = static_cast<std::ptrdiff_t>(b.rows.size());
        hot_row = -1;
        if (rect.start_row == 0 && rect.end_row == rows) {
            b.top = static_cast<std::size_t>(((static_cast<std::ptrdiff_t>(b.top) + downward) % n + n) % n);
        } else if (downward > 0) {
            for (int row = dest.start_row; row < dest.end_row; ++row)
                std::swap(line(row), line(row + downward));
        } else {
            for (int row = dest.end_row - 1; row >= dest.start_row; --row)
                std::swap(line(row), line(row + downward));
        }
    }

    // Part of each line moves, in the order that never reads a cell already written.
    void move_cells(VTermRect src, VTermRect dest, int downward)
    {
        int width = src.end_col - src.start_col;
        auto move = [&](int row) {
            auto& from = line(row + downward);
            auto& to = line(row);
            from.reach(src.end_col);
            to.reach(dest.start_col + width);
            auto first = from.cells.begin() + src.start_col;
            auto at = to.cells.begin() + dest.start_col;
            if (&from != &to || dest.start_col < src.start_col)
                std::copy(first, first + width, at);
            else
                std::copy_backward(first, first + width, at + width);
        };
        if (downward < 0)
            for (int row = dest.end_row - 1; row >= dest.start_row; --row)
                move(row);
        else
            for (int row = dest.start_row; row < dest.end_row; ++row)
                move(row);
    }

    // As libvterm scrolls a rectangle: the lines scrolled off the top of the main screen go to the
    // scrollback, the rest move, and what is left behind is erased.
    void scroll(VTermRect rect, int downward, int rightward)
    {
        if (std::abs(downward) >= rect.end_row - rect.start_row
            || std::abs(rightward) >= rect.end_col - rect.start_col) {
            erase_cells(rect, false);
            return;
        }
        VTermRect src {}, dest {};
        scroll_rects(rect, downward, rightward, src, dest);
        if (dest.start_row == 0 && dest.start_col == 0 && dest.end_col == cols && active == 0)
            for (int row = 0; row < src.start_row; ++row)
                push_row(row);
        if (rightward == 0 && rect.start_col == 0 && rect.end_col == cols)
            move_lines(rect, dest, downward);
        else
            move_cells(src, dest, downward);
        if (downward > 0)
            rect.start_row = rect.end_row - downward;
        else if (downward < 0)
            rect.end_row = rect.start_row - downward;
        if (rightward > 0)
            rect.start_col = rect.end_col - rightward;
        else if (rightward < 0)
            rect.end_col = rect.start_col - rightward;
        erase_cells(rect, false);
    }

    // A glyph copied member by member reads the word its marks share before it writes it, and a new
    // cell's line of memory is most often not in the cache: it is written whole, in one store.
    static void store(Glyph& to, Glyph const& g)
    {
        auto word = std::bit_cast<std::uint64_t>(g);
        std::memcpy(static_cast<void*>(&to), &word, sizeof word);
    }

    // Most output is one character of one cell, below the surrogates, written with the pen in use at
    // or before the end of its row's written cells: it is stored as it comes, with no cluster to look
    // up, and the rest takes the call that handles every glyph.
    [[gnu::flatten]] static int on_glyph(VTermGlyphInfo* info, VTermPos pos, void* user)
    {
        auto& s = *static_cast<State*>(user);
        auto c = info->chars[0];
        if (static_cast<unsigned>(pos.row) < static_cast<unsigned>(s.rows)
            && static_cast<unsigned>(pos.col) < static_cast<unsigned>(s.cols) && c - 1 < 0xD800 - 1
            && info->chars[1] == 0 && info->width == 1 && !s.pen_changed && !info->protected_cell
            && !info->dwl && !info->dhl) {
            auto& cells = s.glyph_line(pos.row).cells;
            auto col = static_cast<std::size_t>(pos.col);
            Glyph g;
            g.ch = c;
            g.pen = s.pen_index;
            if (col < cells.size()) {
                store(cells[col], g);
                return 1;
            }
            if (col == cells.size() && col < cells.capacity()) {
                // So that the push is not compiled with the growth it never needs here.
                if (cells.size() == cells.capacity())
                    __builtin_unreachable();
                store(cells.emplace_back(), g);
                return 1;
            }
        }
        return s.put_glyph(info, pos);
    }

    [[gnu::noinline]] int put_glyph(VTermGlyphInfo* info, VTermPos pos)
    {
        auto& s = *this;
        if (pos.row < 0 || pos.row >= s.rows || pos.col < 0 || pos.col >= s.cols)
            return 0;
        // libvterm decodes every lead byte's sequence to 31 bits, surrogates and values past
        // U+10FFFF too: a cell holds Unicode scalar values only, the rest read as U+FFFD.
        Chars chars {};
        int n = 0;
        for (; n < VTERM_MAX_CHARS_PER_CELL && info->chars[n]; ++n) {
            auto c = info->chars[n];
            chars[static_cast<std::size_t>(n)] = c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
        }
        // The glyph is made whole and stored once: it is most often a new cell at the end of the
        // row's written ones, on a line of memory not yet in the cache.
        Glyph g;
        g.ch = s.chars_id(chars.data(), n);
        g.protected_cell = info->protected_cell;
        g.dwl = info->dwl;
        g.dhl = info->dhl;
        if (n > 0)
            g.pen = s.current_pen();
        auto& cells = s.line(pos.row);
        int end = std::min(pos.col + std::max(info->width, 1), s.cols);
        if (n > 0 && end == pos.col + 1 && static_cast<std::size_t>(pos.col) == cells.cells.size()) {
            store(cells.cells.emplace_back(), g);
            return 1;
        }
        cells.reach(end);
        auto& at = cells.cells[static_cast<std::size_t>(pos.col)];
        if (n == 0)
            g.pen = at.pen;
        store(at, g);
        for (int col = pos.col + 1; col < end; ++col)
            cells.cells[static_cast<std::size_t>(col)].ch = right_half;
        return 1;
    }

    static int on_scroll(VTermRect rect, int downward, int rightward, void* user)
    {
        ++static_cast<State*>(user)->moves;
        static_cast<State*>(user)->scroll(rect, downward, rightward);
        return 1;
    }

    static int on_erase(VTermRect rect, int selective, void* user)
    {
        ++static_cast<State*>(user)->moves;
        static_cast<State*>(user)->erase_cells(rect, selective != 0);
        return 1;
    }

    static int on_pen(VTermAttr attr, VTermValue* value, void* user)
    {
        static_cast<State*>(user)->pen_changed = true;
        auto& pen = static_cast<State*>(user)->pen;
        switch (attr) {
        case VTERM_ATTR_BOLD:
            pen.bold = value->boolean != 0;
            return 1;
        case VTERM_ATTR_UNDERLINE:
            pen.underline = static_cast<std::uint16_t>(value->number & 3);
            return 1;
        case VTERM_ATTR_ITALIC:
            pen.italic = value->boolean != 0;
            return 1;
        case VTERM_ATTR_BLINK:
            pen.blink = value->boolean != 0;
            return 1;
        case VTERM_ATTR_REVERSE:
            pen.reverse = value->boolean != 0;
            return 1;
        case VTERM_ATTR_STRIKE:
            pen.strike = value->boolean != 0;
            return 1;
        case VTERM_ATTR_FONT:
            pen.font = static_cast<std::uint16_t>(value->number & 15);
            return 1;
        case VTERM_ATTR_FOREGROUND:
            pen.fg = value->color;
            return 1;
        case VTERM_ATTR_BACKGROUND:
            pen.bg = value->color;
            return 1;
        default:
            return 0;
        }
    }

    static int on_prop(VTermProp prop, VTermValue* value, void* user)
    {
        auto& s = *static_cast<State*>(user);
        if (prop == VTERM_PROP_ALTSCREEN) {
            s.alt = value->boolean != 0;
            s.active = s.alt ? 1 : 0;
            s.hot_row = -1;
        } else if (prop == VTERM_PROP_REVERSE) {
            s.global_reverse = value->boolean != 0;
        } else if (prop == VTERM_PROP_CURSORVISIBLE) {
            s.cursor_visible = value->boolean != 0;
        }
        return 1;
    }

    static int on_line_info(int row, VTermLineInfo const* now, VTermLineInfo const* was, void* user)
    {
        auto& s = *static_cast<State*>(user);
        if (row < 0 || row >= s.rows)
            return 1;
        if (now->doublewidth != was->doublewidth || now->doubleheight != was->doubleheight) {
            s.line(row).each([&](Glyph& g) {
                g.dwl = now->doublewidth;
                g.dhl = now->doubleheight;
            });
            if (now->doublewidth)
                s.erase_cells({ row, row + 1, s.cols / 2, s.cols }, false);
        }
        return 1;
    }

    // As libvterm's screen resizes: a shorter main screen first pushes the rows above the cursor
    // and the text below it into the scrollback, both screens are cut or filled to the new size,
    // and a taller main screen takes lines back from the scrollback; the cursor moves with them.
    static int on_resize(int new_rows, int new_cols, VTermPos* delta, void* user)
    {
        auto& s = *static_cast<State*>(user);
        bool primary = s.active == 0;
        int old_rows = s.rows;
        if (primary && new_rows < old_rows) {
            VTermPos cursor {};
            vterm_state_get_cursorpos(s.state, &cursor);
            int row = old_rows - 1;
            for (; row >= new_rows; --row) {
                auto const& cells = s.line(row);
                bool blank = std::all_of(cells.cells.begin(), cells.cells.end(), [](Glyph const& g) {
                    return g.ch == 0;
                }) && (cells.fill.ch == 0 || static_cast<int>(cells.cells.size()) >= cells.width);
                if (!blank || cursor.row == row)
                    break;
            }
            int first_blank = row + 1;
            if (first_blank > new_rows) {
                s.scroll({ 0, old_rows, 0, s.cols }, first_blank - new_rows, 0);
                delta->row -= first_blank - new_rows;
            }
        }
        Glyph blank;
        blank.pen = s.current_pen();
        for (auto& b : s.buffers) {
            std::vector<Row> rows(static_cast<std::size_t>(new_rows));
            for (int r = 0; r < new_rows; ++r) {
                auto& row = rows[static_cast<std::size_t>(r)];
                if (r < old_rows)
                    row = std::move(b.line(r));
                row.set_width(new_cols, blank);
            }
            b.rows = std::move(rows);
            b.top = 0;
        }
        s.hot_row = -1;
        s.rows = new_rows;
        s.cols = new_cols;
        if (primary && new_rows > old_rows)
            for (int more = new_rows - old_rows; more > 0 && !s.scrollback.empty(); --more) {
                s.pop_row();
                ++delta->row;
            }
        return 1;
    }

    // The newest kept line comes back as the top row, the screen moving down a row for it.
    void pop_row()
    {
        // Kept where a sweep of the pens finds it until it is copied.
        auto const& kept = scrollback.back();
        scroll({ 0, rows, 0, cols }, -1, 0);
        auto& top = line(0);
        top.reach(cols);
        int n = kept.width;
        // A line kept from a wider screen may end in the left half of a wide character, which
        // comes back blank.
        bool cut = cols > 0 && cols - 1 < n && width_at(kept, cols - 1) > 1;
        Pen plain;
        plain.fg.type = VTERM_COLOR_DEFAULT_FG;
        plain.bg.type = VTERM_COLOR_DEFAULT_BG;
        plain.reverse = global_reverse;
        for (int col = 0; col < cols;) {
            auto& g = top.cells[static_cast<std::size_t>(col)];
            int width = 1;
            // A kept cell comes back with its characters and pen, the line's own marks left as they are.
            if (col < n && !(cut && col == cols - 1)) {
                auto const& from = kept.at(col);
                width = width_at(kept, col);
                g.ch = from.ch;
                g.pen = global_reverse ? flipped(from.pen) : from.pen;
            } else {
                g.ch = 0;
                g.pen = pen_id(plain);
            }
            if (width == 2 && col + 1 < cols)
                top.cells[static_cast<std::size_t>(col + 1)].ch = right_half;
            col += width;
        }
        scrollback.pop_back();
        offset = std::min(offset, static_cast<int>(scrollback.size()));
    }

    static void output(char const* bytes, std::size_t len, void* user)
    {
        auto& s = *static_cast<State*>(user);
        if (!s.feeding)
            s.replies.append(bytes, len);
    }

    static VTermStateCallbacks const* callbacks()
    {
        static VTermStateCallbacks const c = [] {
            VTermStateCallbacks c {};
            c.putglyph = &on_glyph;
            c.scrollrect = &on_scroll;
            c.erase = &on_erase;
            c.setpenattr = &on_pen;
            c.settermprop = &on_prop;
            c.resize = &on_resize;
            c.setlineinfo = &on_line_info;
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
    m->state = vterm_obtain_state(m->vt);
    vterm_get_size(m->vt, &m->rows, &m->cols);
    if (!m->vt) {
        without_library(rows, cols);
        return;
    }
    // Both screens start as libvterm's do, with the pen before the reset; the reset erases the main one.
    for (auto& b : m->buffers)
        b.rows.assign(static_cast<std::size_t>(m->rows), Row { {}, {}, m->cols });
    vterm_state_set_callbacks(m->state, State::callbacks(), m.get());
    vterm_state_reset(m->state, 1);
}

Emulator::~Emulator()
{
    vterm_free(m->vt);
}

void Emulator::without_library(int rows, int cols)
{
    // The screen the size asked for, blank in the default colours, for what `say` writes.
    m->rows = rows;
    m->cols = cols;
    m->pen.fg.type = VTERM_COLOR_DEFAULT_FG;
    m->pen.bg.type = VTERM_COLOR_DEFAULT_BG;
    m->pen_changed = true;
    Glyph blank;
    blank.pen = m->current_pen();
    for (auto& b : m->buffers) {
        b.rows.assign(static_cast<std::size_t>(rows), Row { {}, blank, cols });
        b.top = 0;
    }
}

void Emulator::say(std::string_view text)
{
    m->said = text;
    VTermPos pos { 0, 0 };
    for (char c : text) {
        if (pos.col >= m->cols)
            pos = { pos.row + 1, 0 };
        if (pos.row >= m->rows)
            return;
        std::uint32_t chars[VTERM_MAX_CHARS_PER_CELL + 1]
            = { static_cast<unsigned char>(c) < 0x80 ? std::uint32_t(c) : '?' };
        VTermGlyphInfo glyph {};
        glyph.chars = chars;
        glyph.width = 1;
        m->put_glyph(&glyph, pos);
        ++pos.col;
    }
}

std::optional<std::string> screen_library_missing()
{
#if QVX_VTERM_CALLS
    return base::late_open(qvx_vterm_library);
#else
    return std::nullopt;
#endif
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

}

// Hands libvterm what the guard lets through and answers the queries it finds.
struct Emulator::Feed final : Guard::Sink {
    State& s;

    explicit Feed(State& s)
        : s(s)
    {
    }
    void pass(std::string_view bytes) override { vterm_input_write(s.vt, bytes.data(), bytes.size()); }
    bool takes_text() const override { return true; }
    std::size_t text(std::string_view run, bool sets_kept) override;
    void ask(Guard::Query q, std::uint32_t count) override
    {
        switch (q) {
        case Guard::Query::repeat:
            repeat(count);
            break;
        case Guard::Query::origin:
            s.origin = count != 0;
            break;
        case Guard::Query::restored:
            keep_cursor_on_screen(s.vt);
            break;
        case Guard::Query::erase_saved: // the main screen's, whichever screen is shown
            s.scrollback.clear();
            s.offset = 0;
            break;
        case Guard::Query::faint:
            s.pen.dim = count != 0;
            s.pen_changed = true;
            break;
        case Guard::Query::reset: {
            // Every mode as it starts, the main screen and DECSCNM too, and the screen erased with
            // the plain pen (libvterm erased it with the faint one).
            s.origin = false;
            s.pen.dim = false;
            s.pen_changed = true;
            std::string_view const rest = "\x1b[?1047l\x1b[?5l\x1b[2J";
            vterm_input_write(s.vt, rest.data(), rest.size());
            break;
        }
        case Guard::Query::attributes: // DA: a VT100 with advanced video
            s.replies += "\x1b[?1;2c";
            break;
        case Guard::Query::status: // DSR 5: ready
            s.replies += "\x1b[0n";
            break;
        case Guard::Query::cursor: { // DSR 6: CPR, from 1
            VTermPos pos {};
            vterm_state_get_cursorpos(s.state, &pos);
            s.replies += "\x1b[" + std::to_string(pos.row + 1) + ";" + std::to_string(pos.col + 1) + "R";
            break;
        }
        }
    }

    std::size_t stretch(std::string_view rest, VTermPos at, Glyph glyph, Plain const& plain);

    // REP: the character before the cursor again, up to the end of the row, as libvterm would
    // when that character is the last one printed (as programs send it); nothing without one.
    void repeat(std::uint32_t count)
    {
        VTermPos pos {};
        vterm_state_get_cursorpos(s.state, &pos);
        if (pos.row < 0 || pos.row >= s.rows)
            return;
        auto const& cells = s.line(pos.row);
        int at = 0;
        for (int back = 1; back <= 2; ++back) {
            if (pos.col - back < 0 || pos.col - back >= s.cols)
                return;
            at = pos.col - back;
            if (cells.at(at).ch != right_half)
                break;
        }
        auto const& glyph = cells.at(at);
        int width = width_at(cells, at);
        if (glyph.ch == 0 || glyph.ch == right_half)
            return;
        std::string text;
        s.append_text(text, glyph);
        auto end = std::min<std::int64_t>(pos.col + std::max<std::uint32_t>(count, 1), s.cols);
        std::string out;
        for (std::int64_t col = pos.col; col < end; col += width)
            out += text;
        vterm_input_write(s.vt, out.data(), out.size());
    }
};

// Printable ASCII, which libvterm would print a glyph at a time, is written here a stretch at a
// time. libvterm prints the character before each stretch, and what it did tells whether the
// stretch may follow: the character went where the cursor stood, nothing scrolled or was erased,
// and the cursor moved a column on (no wrap was pending, insert mode is off). A stretch takes that
// glyph's pen and marks, ends before the row's last column (where a character leaves a wrap
// pending) and before the run's last byte (which libvterm prints, and keeps to combine what
// follows with), and moves libvterm's cursor past itself with CUF, which origin mode could stop at
// a margin: none in origin mode. A byte another character set prints otherwise is taken once
// libvterm printed one of its kind as it is, past a run's first character (which a single shift
// may have printed from another set), in this run or one before it while the sets stay the same.
std::size_t Emulator::Feed::text(std::string_view run, bool sets_kept)
{
    if (!sets_kept)
        s.plain = {};
    if (s.origin)
        return 0;
    std::size_t done = 0;
    auto& plain = s.plain;
    for (bool first = !sets_kept; run.size() - done > 2; first = false) {
        VTermPos at {}, now {};
        vterm_state_get_cursorpos(s.state, &at);
        auto moves = s.moves;
        auto c = static_cast<unsigned char>(run[done]);
        vterm_input_write(s.vt, run.data() + done, 1);
        ++done;
        vterm_state_get_cursorpos(s.state, &now);
        if (s.moves != moves || at.row < 0 || at.row >= s.rows || at.col < 0 || at.col >= s.cols
            || now.row != at.row || now.col != at.col + 1)
            continue;
        auto glyph = s.line(at.row).at(at.col);
        if (glyph.ch != c)
            return done; // another character set: libvterm reads the rest
        if (!first)
            plain.saw(c);
        done += stretch(run.substr(done), at, glyph, plain);
    }
    return done;
}

// The bytes after the character libvterm printed at `at`, as `glyph`, that the stretch takes;
// written, and libvterm's cursor past them.
std::size_t Emulator::Feed::stretch(std::string_view rest, VTermPos at, Glyph glyph, Plain const& plain)
{
    int width = glyph.dwl ? s.cols / 2 : s.cols;
    int room = width - 2 - at.col;
    if (room <= 0)
        return 0;
    auto most = std::min(rest.size() - 1, static_cast<std::size_t>(room));
    // Once the letters are known to print as themselves only a `#` not yet seen can end it.
    std::size_t k = 0;
    if (plain.letters && plain.pound) {
        k = most;
    } else if (plain.letters) {
        auto const* pound = static_cast<char const*>(std::memchr(rest.data(), '#', most));
        k = pound ? static_cast<std::size_t>(pound - rest.data()) : most;
    } else {
        while (k < most && plain.allows(static_cast<unsigned char>(rest[k])))
            ++k;
    }
    if (k == 0)
        return 0;
    auto& row = s.line(at.row);
    auto first = at.col + 1;
    // The glyphs are made here, in memory the cache holds, and copied to the row; the place for
    // them is not cleared first.
    static_assert(std::endian::native == std::endian::little, "a glyph's character is its low word");
    auto pen = std::bit_cast<std::uint64_t>(glyph) & ~std::uint64_t(0xFFFFFFFF);
    union Made {
        Made() { }
        Glyph cells[256];
    } made;
    for (std::size_t done = 0; done < k;) {
        auto n = std::min(k - done, std::size(made.cells));
        for (std::size_t j = 0; j < n; ++j)
            made.cells[j] = std::bit_cast<Glyph>(pen | static_cast<unsigned char>(rest[done + j]));
        row.write(first + static_cast<int>(done), made.cells, n);
        done += n;
    }
    char move[24] = "\x1b[";
    auto end = std::to_chars(move + 2, move + sizeof move - 1, k).ptr;
    *end++ = 'C';
    vterm_input_write(s.vt, move, static_cast<std::size_t>(end - move));
    return k;
}

void Emulator::feed(std::string_view bytes)
{
    Feed sink(*m);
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
    return m->rows;
}

int Emulator::cols() const
{
    return m->cols;
}

void Emulator::set_size(int rows, int cols)
{
    if (!m->vt) {
        without_library(rows, cols);
        return say(std::string(m->said));
    }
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
    vterm_state_get_cursorpos(m->state, &pos);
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
    if (row < 0 || col < 0 || row >= m->rows || col >= m->cols)
        return std::nullopt;
    int back = scrolled_back();
    if (row < back) {
        auto const& line = m->scrollback[m->scrollback.size() - static_cast<std::size_t>(back - row)];
        if (col >= line.width)
            return std::nullopt;
        return m->cell_of(line, col, false);
    }
    return m->cell_of(m->line(row - back), col, m->global_reverse);
}

}
