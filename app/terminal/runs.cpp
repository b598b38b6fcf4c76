/*
 * Turns the emulator's cells into styled rows for the pane: text, the runs that cover it, pieces
 * drawn at a column of their own, and background fills. screen_runs walks each row cell by cell,
 * cell_run settles a cell's colours through color_of and readable, and trim_row cuts the blank
 * tail when the row is done. Run lengths and piece starts count bytes of the text, while fills and
 * piece columns count cells; the two differ as soon as a character takes more than one byte.
 */
#include <app/terminal/runs.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace terminal {

namespace {

    // The first sixteen colours, light and dark.
    constexpr std::array<std::uint32_t, 16> light_palette { 0x1f1e1d, 0xa33b2a, 0x2f8a5b, 0x8a6d1f, 0x2f5fa8,
        0x7a3fa8, 0x1f7a8a, 0xf5f4ee, 0x6b6a65, 0xc0392b, 0x3fa86f, 0xa8862a, 0x3f74c4, 0x9455c4, 0x2a94a8,
        0xffffff };
    constexpr std::array<std::uint32_t, 16> dark_palette { 0x1b1b1a, 0xef8a7c, 0x8ad3a4, 0xe5c07b, 0x7aa2f7,
        0xc792ea, 0x7dcfff, 0xf5f4ee, 0x7c7a72, 0xff9f8e, 0xa4e6b8, 0xf0d08f, 0x9ab8ff, 0xd9b0f5, 0x9ae6f5,
        0xffffff };

    // Packs the channels as 0xRRGGBB and sets the alpha itself, so the colour is opaque.
    ui::Hsla from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        auto c = ui::rgb((std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b);
        c.a = 1;
        return c;
    }

    // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted,
    // giving 0 for black and 1 for white. Alpha plays no part.
    float luminance(ui::Hsla c)
    {
        auto rgba = ui::to_rgba(c);
        auto lin = [](float v) {
            v = std::clamp(v, 0.f, 1.f);
            return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        };
        return 0.2126f * lin(rgba.r) + 0.7152f * lin(rgba.g) + 0.0722f * lin(rgba.b);
    }

    bool is_blank(std::string_view text)
    {
        return text.empty() || text == " ";
    }

}

ui::Hsla indexed_color(std::uint8_t index, bool dark)
{
    if (index < 16) {
        auto c = ui::rgb((dark ? dark_palette : light_palette)[index]);
        c.a = 1;
        return c;
    }
    if (index < 232) {
        // A six-step cube of red, green and blue, where red counts 36, green 6 and blue 1. Index
        // 24 gives i = 8, so the steps are 0, 1 and 2, and the colour is (0, 95, 135).
        int i = index - 16;
        auto level = [](int k) { return static_cast<std::uint8_t>(k == 0 ? 0 : 55 + 40 * k); };
        return from_rgb(level(i / 36), level((i / 6) % 6), level(i % 6));
    }
    // Indices 232 to 255 give greys from 8 to 238, which always fit the byte.
    auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return from_rgb(grey, grey, grey);
}

float contrast(ui::Hsla a, ui::Hsla b)
{
    float la = luminance(a), lb = luminance(b);
    // The 0.05 keeps the divisor above zero; black and white give 1.05 / 0.05 = 21, in either
    // order.
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

ui::Hsla readable(ui::Hsla text, ui::Hsla background)
{
    if (contrast(text, background) >= 3.0f)
        return text;
    // Around this luminance black and white contrast about equally (0.23 / 0.05 and 1.05 / 0.23,
    // both near 4.6), so the end chosen here can reach 3:1.
    float target = luminance(background) > 0.18f ? 0.f : 1.f;
    for (int i = 0; i < 24; ++i) {
        // Each step covers a fifth of the distance left, with hue and saturation kept, so the text
        // moves no further than it must. After 24 steps less than 1% of the distance remains.
        text.l += (target - text.l) * 0.2f;
        if (contrast(text, background) >= 3.0f)
            break;
    }
    return text;
}

bool same_style(ui::TextRun const& a, ui::TextRun const& b)
{
    return a.family == b.family && a.weight == b.weight && a.style == b.style && a.color == b.color
        && a.background == b.background && a.underline == b.underline && a.strikethrough == b.strikethrough;
}

namespace {

    ui::Hsla color_of(Color const& c, ui::Hsla fallback, bool dark)
    {
        switch (c.kind) {
        case Color::Kind::default_:
            return fallback;
        case Color::Kind::indexed:
            return indexed_color(c.index, dark);
        case Color::Kind::rgb:
            return from_rgb(c.r, c.g, c.b);
        }
        return fallback;
    }

    // One cell's run: its colours, reversed or under the cursor, kept readable; its weight, slant
    // and underline. `explicit_bg` says whether it paints a background of its own.
    ui::TextRun cell_run(Cell const& cell, bool at_cursor, RunStyle const& style, bool& explicit_bg)
    {
        auto fg = color_of(cell.fg, style.text, style.dark);
        auto bg = color_of(cell.bg, style.background, style.dark);
        // Default text on the default background is the theme's own pair and skips the contrast
        // adjustment below.
        bool plain_fg = cell.fg.kind == Color::Kind::default_;
        explicit_bg = cell.bg.kind != Color::Kind::default_;
        // Once swapped, even two default colours need painting: the background is now the theme's
        // text colour.
        if (cell.reverse) {
            std::swap(fg, bg);
            explicit_bg = true;
            plain_fg = false;
        }
        // The cursor overrides the cell's own and reversed colours.
        if (at_cursor) {
            fg = style.background;
            bg = style.cursor;
            explicit_bg = true;
        } else if (!plain_fg || explicit_bg) {
            fg = readable(fg, bg);
        }
        // Dimmed after the contrast was settled; the underline below takes the dimmed colour too.
        if (cell.dim)
            fg.a *= 0.6f;
        ui::TextRun run;
        run.family = style.family;
        run.weight = cell.bold ? 700 : 400;
        run.style = cell.italic ? ui::FontStyle::Italic : ui::FontStyle::Normal;
        run.color = fg;
        if (explicit_bg)
            run.background = bg;
        if (cell.underline)
            run.underline = ui::Underline { fg, 1, false };
        return run;
    }

    // Trailing plain blanks go; runs are cut to what stays.
    void trim_row(StyledRow& styled, std::size_t keep)
    {
        styled.text.resize(keep);
        std::size_t at = 0;
        std::vector<ui::TextRun> runs;
        for (auto& run : styled.runs) {
            if (at >= keep)
                break;
            // With `keep` at 7, runs of 5 and 4 bytes become 5 and 2, so the runs still cover the
            // text exactly.
            run.len = std::min(run.len, keep - at);
            at += run.len;
            runs.push_back(std::move(run));
        }
        styled.runs = std::move(runs);
        std::erase_if(styled.pieces, [&](StyledRow::Piece p) { return p.start >= keep; });
    }

    // A coloured cell's fill, one with the cells before it of the same colour.
    void add_fill(StyledRow& styled, int col, int width, ui::Hsla color)
    {
        auto& fills = styled.fills;
        // Joins only when the columns touch: cells 3 and 4 of one colour become one fill at column
        // 3, two wide.
        if (!fills.empty() && fills.back().col + fills.back().cols == col && fills.back().color == color)
            fills.back().cols += width;
        else
            fills.push_back({ col, width, color });
    }

    // The cell's colours and marks, which make its run with the cursor.
    bool same_look(Cell const& a, Cell const& b)
    {
        return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.italic == b.italic
            && a.underline == b.underline && a.reverse == b.reverse && a.dim == b.dim;
    }

}

std::vector<StyledRow> screen_runs(Emulator const& screen, int cols,
    std::optional<std::pair<int, int>> cursor, RunStyle const& style, int first, int end)
{
    std::vector<StyledRow> out;
    // A cell that looks as the one before it, neither under the cursor, has its run: most rows are
    // a few runs of many cells, each of which made its run (and copied the family's name) anew.
    ui::TextRun made;
    bool made_bg = false;
    std::optional<Cell> before;
    for (int row = first; row < end; ++row) {
        StyledRow styled;
        std::size_t keep = 0;
        bool after_wide = false;
        bool cursor_before = false;
        // Makes the first cell of each row fresh, so that it pushes a run; extending runs.back()
        // on an empty row would be undefined.
        before.reset();
        for (int col = 0; col < cols; ++col) {
            auto cell = screen.cell(row, col);
            if (!cell)
                break;
            // The left half has already added the text and a fill two cells wide.
            if (cell->right_half)
                continue;
            bool at_cursor = cursor && cursor->first == row && cursor->second == col;
            // The cell after the cursor is made anew as well, since `made` then holds the cursor's
            // colours.
            bool fresh = at_cursor || cursor_before || !before || !same_look(*cell, *before);
            if (fresh)
                made = cell_run(*cell, at_cursor, style, made_bg);
            cursor_before = at_cursor;
            bool explicit_bg = made_bg;
            auto const& run = made;
            std::string_view text = cell->text.empty() ? std::string_view(" ") : std::string_view(cell->text);
            if (cell->wide || after_wide) {
                // Text ahead of the first wide character needs a piece too. For "ab中c" the pieces
                // are {0, 0}, {2, 2} and {4, 5}: the wide character takes two columns but three
                // bytes.
                if (styled.pieces.empty() && col > 0)
                    styled.pieces.push_back({ 0, 0 });
                styled.pieces.push_back({ col, styled.text.size() });
            }
            after_wide = cell->wide;
            if (explicit_bg)
                add_fill(styled, col, cell->wide ? 2 : 1, *run.background);
            styled.text += text;
            // A blank with a background of its own is kept; only plain ones after the last kept
            // cell are trimmed.
            if (!is_blank(text) || explicit_bg)
                keep = styled.text.size();
            // A run made again may still be the one before's.
            if (!fresh || (!styled.runs.empty() && same_style(styled.runs.back(), run))) {
                // A cell that is not fresh follows another in this row, so a run is there to
                // extend.
                styled.runs.back().len += text.size();
            } else {
                styled.runs.push_back(run);
                styled.runs.back().len = text.size();
            }
            // `text` may view the cell's string, so it must not be used after this move.
            before = std::move(cell);
        }
        trim_row(styled, keep);
        out.push_back(std::move(styled));
    }
    return out;
}

}
