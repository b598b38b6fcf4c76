#pragma once

// The emulator's cells in eight bytes each: the character (or its cluster's index), the index of its
// pen in a table the emulator keeps, and the marks libvterm gives each cell. A screen's row is then a
// few cache lines, and a scrollback of them stays in the cache the writes go through.

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace terminal {

// The pen a cell was written with, as libvterm's screen keeps it, less the marks of the cell itself.
struct Pen {
    VTermColor fg {}, bg {};
    std::uint16_t bold : 1 = 0;
    std::uint16_t underline : 2 = 0;
    std::uint16_t italic : 1 = 0;
    std::uint16_t blink : 1 = 0;
    std::uint16_t reverse : 1 = 0;
    std::uint16_t strike : 1 = 0;
    std::uint16_t font : 4 = 0;
    // SGR 2, which libvterm 0.1.4 does not keep: the guard finds it.
    std::uint16_t dim : 1 = 0;
};

// `ch` is the character, none (0) for a blank, `right_half` for the right half of a wide character,
// or `cluster_bit` with the index of the characters of a cluster.
struct Glyph {
    static constexpr std::uint32_t right_half = 0xFFFFFFFF;
    static constexpr std::uint32_t cluster_bit = 0x80000000;
    std::uint32_t ch = 0;
    std::uint32_t pen : 24 = 0;
    std::uint32_t protected_cell : 1 = 0;
    std::uint32_t dwl : 1 = 0;
    std::uint32_t dhl : 2 = 0;
    friend bool operator==(Glyph const&, Glyph const&) = default;
};
static_assert(sizeof(Glyph) == 8);

// A row `width` cells wide: the cells written so far are kept, and every cell past them is `fill`, so
// erasing a row to its end writes a few bytes however wide it is, and a recycled row is not touched.
struct Row {
    std::vector<Glyph> cells;
    Glyph fill;
    int width = 0;

    Glyph const& at(int col) const
    {
        return static_cast<std::size_t>(col) < cells.size() ? cells[static_cast<std::size_t>(col)] : fill;
    }
    // Writes out the cells before `end`, so that they can be changed.
    void reach(int end)
    {
        auto n = static_cast<std::size_t>(end);
        if (n <= cells.size())
            return;
        if (n == cells.size() + 1)
            cells.push_back(fill);
        else
            cells.resize(n, fill);
    }
    // The `n` cells at `from` go to `col` on, those past the cells written appended in one copy: a
    // row's new cells are most often not in the cache, and filled first, then written, their stores
    // of eight bytes each took longer than the rest of a stretch of text.
    void write(int col, Glyph const* from, std::size_t n)
    {
        reach(col);
        auto at = static_cast<std::size_t>(col);
        auto over = std::min(cells.size() - at, n);
        std::copy(from, from + over, cells.begin() + static_cast<std::ptrdiff_t>(at));
        cells.insert(cells.end(), from + over, from + n);
    }
    Glyph& put(int col)
    {
        reach(col + 1);
        return cells[static_cast<std::size_t>(col)];
    }
    // Every cell from `col` on becomes `blank`.
    void clear_from(int col, Glyph blank)
    {
        reach(col);
        cells.resize(static_cast<std::size_t>(col));
        fill = blank;
    }
    // Cut or grown to `cols`; the cells it grows by are `blank`.
    void set_width(int cols, Glyph blank)
    {
        if (static_cast<std::size_t>(cols) < cells.size())
            cells.resize(static_cast<std::size_t>(cols));
        if (cols > width && !(fill == blank)) {
            reach(width);
            fill = blank;
        }
        width = cols;
    }
    template<class F> void each(F&& f)
    {
        for (auto& g : cells)
            f(g);
        f(fill);
    }
};

using Chars = std::array<std::uint32_t, VTERM_MAX_CHARS_PER_CELL>;

// The pens and clusters the cells point into, each kept once. Neither is freed as cells are written
// over; once a table reaches its bound the emulator sweeps its cells, `keep` drops what none uses and
// gives the new indices, and the bound becomes twice what is kept.
class Styles {
public:
    Styles();

    // Pen 0 is the plain pen, `Pen {}`.
    Pen const& pen(std::uint32_t id) const { return m_pens[id]; }
    Chars const& cluster(std::uint32_t ch) const { return m_clusters[ch & ~Glyph::cluster_bit]; }
    bool pens_full() const { return m_pens.size() >= m_pen_bound; }
    bool clusters_full() const { return m_clusters.size() >= m_cluster_bound; }
    std::size_t pens() const { return m_pens.size(); }
    std::size_t clusters() const { return m_clusters.size(); }

    std::uint32_t pen_id(Pen const&);
    // The `ch` of a cluster of `n` characters (more than one, or one with the cluster bit).
    std::uint32_t cluster_id(std::uint32_t const* chars, int n);

    // Keeps the pens or clusters marked used, in order; each old index's new one.
    std::vector<std::uint32_t> keep_pens(std::vector<bool> const& used);
    std::vector<std::uint32_t> keep_clusters(std::vector<bool> const& used);

private:
    struct Hash {
        std::size_t operator()(std::pair<std::uint64_t, std::uint16_t> const&) const;
        std::size_t operator()(Chars const&) const;
    };
    static std::pair<std::uint64_t, std::uint16_t> key(Pen const&);

    std::vector<Pen> m_pens;
    std::unordered_map<std::pair<std::uint64_t, std::uint16_t>, std::uint32_t, Hash> m_pen_ids;
    std::size_t m_pen_bound = 0;
    std::vector<Chars> m_clusters;
    std::unordered_map<Chars, std::uint32_t, Hash> m_cluster_ids;
    std::size_t m_cluster_bound = 0;
};

}
