#pragma once

#include <ui/geometry.hpp>
#include <ui/style.hpp>

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ui {

// A run covers len bytes of the text and says how they look.
struct TextRun {
    std::size_t len = 0;
    std::string family = "Inter";
    int weight = 400;
    FontStyle style = FontStyle::Normal;
    Hsla color = black();
    std::optional<Hsla> background;
    std::optional<Underline> underline;
    std::optional<Strikethrough> strikethrough;
    friend bool operator==(TextRun const&, TextRun const&) = default;
};

TextRun run_for(TextStyle const& style, std::size_t len);

// One character boundary at x on its row, `width` wide.
struct GlyphCluster {
    std::size_t index = 0;
    float x = 0;
    float width = 0;
};

// A row's clusters in byte order: the row's own, or borrowed in stretches from the pieces a long line is
// laid out in, each stretch moved to where it sits, so that wrapping the line again copies no positions.
class Clusters {
public:
    struct Stretch {
        GlyphCluster const* data = nullptr;
        std::size_t count = 0;
        std::size_t index = 0; // added to each borrowed cluster's index
        float x = 0; // and to its x
        std::size_t before = 0; // clusters in the stretches before this one
    };

    // The row's own clusters, for shapers that build them (none while any are borrowed).
    std::vector<GlyphCluster>& own() { return m_own; }
    std::vector<GlyphCluster> const& own() const { return m_own; }
    // Appends a stretch; its clusters stay where they are and must outlive the row.
    void borrow(Stretch s);

    // The last cluster takes no width: a wrapped row's final space, where the shaper collapses it.
    void collapse_last() { m_collapsed = true; }
    // Moves borrowed clusters' indices: the row's text moved within its line.
    void shift_indices(std::ptrdiff_t by)
    {
        for (auto& s : stretches())
            s.index = std::size_t(std::ptrdiff_t(s.index) + by);
    }

    std::size_t size() const { return m_count == 0 ? m_own.size() : m_size; }
    bool empty() const { return size() == 0; }
    GlyphCluster operator[](std::size_t k) const;
    GlyphCluster front() const { return (*this)[0]; }
    GlyphCluster back() const { return (*this)[size() - 1]; }
    // Every cluster in order, a stretch at a time.
    template<typename F> void for_each(F&& f) const
    {
        if (m_count == 0) {
            for (auto const& c : m_own)
                f(c);
            return;
        }
        for (auto const& s : stretches())
            for (std::size_t i = 0; i < s.count; ++i) {
                bool last = m_collapsed && s.before + i + 1 == m_size;
                f(GlyphCluster {
                    s.data[i].index + s.index, s.data[i].x + s.x, last ? 0.f : s.data[i].width });
            }
    }

    // Random access by value, for the bisections of queries.
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = GlyphCluster;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = GlyphCluster;
        Iterator() = default;
        Iterator(Clusters const* c, std::size_t k)
            : m_c(c)
            , m_k(k)
        {
        }
        GlyphCluster operator*() const { return (*m_c)[m_k]; }
        GlyphCluster operator[](difference_type d) const
        {
            return (*m_c)[std::size_t(difference_type(m_k) + d)];
        }
        Iterator& operator++() { return ++m_k, *this; }
        Iterator operator++(int)
        {
            auto t = *this;
            ++m_k;
            return t;
        }
        Iterator& operator--() { return --m_k, *this; }
        Iterator operator--(int)
        {
            auto t = *this;
            --m_k;
            return t;
        }
        Iterator& operator+=(difference_type d) { return m_k = std::size_t(difference_type(m_k) + d), *this; }
        Iterator& operator-=(difference_type d) { return *this += -d; }
        friend Iterator operator+(Iterator i, difference_type d) { return i += d; }
        friend Iterator operator+(difference_type d, Iterator i) { return i += d; }
        friend Iterator operator-(Iterator i, difference_type d) { return i -= d; }
        friend difference_type operator-(Iterator a, Iterator b)
        {
            return difference_type(a.m_k) - difference_type(b.m_k);
        }
        friend bool operator==(Iterator a, Iterator b) { return a.m_k == b.m_k; }
        friend auto operator<=>(Iterator a, Iterator b) { return a.m_k <=> b.m_k; }

    private:
        Clusters const* m_c = nullptr;
        std::size_t m_k = 0;
    };
    Iterator begin() const { return { this, 0 }; }
    Iterator end() const { return { this, size() }; }

private:
    std::span<Stretch> stretches()
    {
        return m_count <= inline_stretches ? std::span(m_inline, m_count) : m_more;
    }
    std::span<Stretch const> stretches() const
    {
        return m_count <= inline_stretches ? std::span(m_inline, m_count) : std::span<Stretch const>(m_more);
    }

    std::vector<GlyphCluster> m_own;
    // A wrapped row spans a piece or two: their stretches are held in place, so that a row is copied
    // without allocating (a keystroke copies the rows of a long line it does not change).
    static constexpr std::size_t inline_stretches = 2;
    Stretch m_inline[inline_stretches] {};
    std::vector<Stretch> m_more; // every stretch, once there are more
    std::size_t m_count = 0;
    std::size_t m_size = 0;
    bool m_collapsed = false; // only for borrowed clusters
};

struct TextRow {
    std::size_t start = 0;
    std::size_t end = 0; // the next row's start; on a wrapped row its trailing white space is included
    float width = 0;
    float x_offset = 0; // alignment
    Clusters clusters;
    bool ordered = true; // x never falls along the clusters (no right-to-left run): queries by x bisect
    float ascent = 0; // the glyphs' ascent and height, centred in the line box
    float height = 0;
};

// The shaped rows of one logical line (no "\n"), as a shaper produced them; queries are pure logic.
class ShapedRows {
public:
    virtual ~ShapedRows() = default;
    // Draws rows [first, last) onto a cairo context given as void* so that cairo stays out of headers, row
    // i at origin.y + i * line_height; rows outside the context's clip are skipped.
    virtual void draw_rows(
        void* cairo, Point origin, float line_height, std::size_t first, std::size_t last) const = 0;
    void draw(void* cairo, Point origin, float line_height) const
    {
        draw_rows(cairo, origin, line_height, 0, rows.size());
    }

    // The clip a cairo context draws into, in its user space; none where the shaper cannot tell.
    struct Clip {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    virtual std::optional<Clip> clip_of(void* cairo) const
    {
        (void)cairo;
        return std::nullopt;
    }
    // Draws another text on one line in these rows' fonts and size, its start on the baseline at `at`: the
    // rows of a long line wrapped over its pieces are drawn so, each from its own text.
    virtual void draw_text(void* cairo, Point at, std::string_view text, std::span<TextRun const> runs) const
    {
        (void)cairo, (void)at, (void)text, (void)runs;
    }

    // Break flags, one per cluster of the rows in order: where a wrapping may end a row before it.
    static constexpr std::uint8_t word_break = 1; // between words
    static constexpr std::uint8_t char_break = 2; // inside a word too wide for a row
    static constexpr std::uint8_t white = 4; // white space, let hang past a row's end
    static constexpr std::uint8_t forced_break = 8;
    static constexpr std::uint8_t collapses = 16; // white space that takes no width ending a wrapped row

    std::string text;
    float font_size = 0;
    std::vector<TextRun> runs;
    std::vector<TextRow> rows;
    std::vector<std::uint8_t> breaks;
    // The word breaks of a piece of a long line, so that wrapping it reads a few numbers a word instead of
    // every cluster: cluster k of a row, and where the text before it ends on that row (white space at
    // its end let hang; NaN when only white space precedes it on the row).
    struct WordBreak {
        std::uint32_t row = 0;
        std::uint32_t k = 0;
        float ink = 0;
        // Cluster k's index and x, and the width of a space before it that collapses ending a row (NaN
        // at a row's first cluster).
        std::size_t index = 0;
        float x = 0;
        float hang = 0;
    };
    std::vector<WordBreak> words;
    // The rows' reach from the leftmost row's start to the rightmost row's end, and the widest row: asked by
    // every frame that lays the text out or draws it, so kept once the text system has finished the rows.
    struct Extent {
        float left = 0, right = 0, widest = 0;
    };
    Extent extent() const;
    void keep_extent() { m_extent = extent(); }
    float width() const { return extent().widest; }
    // The first row's baseline from the top of its line box.
    float baseline(float line_height) const
    {
        return rows.empty() ? 0 : (line_height - rows.front().height) / 2 + rows.front().ascent;
    }

private:
    friend class TextSystem;
    std::optional<Extent> m_extent;
    // The text system's last sweep that found these rows in a laid-out text it keeps.
    mutable std::uint64_t m_held_at = 0;
};

// One shaped line, never wrapped.
class ShapedLine {
public:
    ShapedLine() = default;
    explicit ShapedLine(std::shared_ptr<ShapedRows const> rows)
        : m_rows(std::move(rows))
    {
    }

    float width() const;
    std::size_t len() const { return m_rows ? m_rows->text.size() : 0; }
    std::string const& text() const { return m_rows->text; }
    // The x of the first glyph whose byte index is >= i; the width when there is none.
    float x_for_index(std::size_t i) const;
    // The character boundary nearest to x: 0 for x <= 0, the length for x >= width.
    std::size_t closest_index_for_x(float x) const;
    // The glyph whose extent contains x; none outside [0, width).
    std::optional<std::size_t> index_for_x(float x) const;
    std::shared_ptr<ShapedRows const> const& rows() const { return m_rows; }

private:
    std::shared_ptr<ShapedRows const> m_rows;
};

// One logical line, wrapped at a width into rows.
class WrappedLine {
public:
    WrappedLine() = default;
    explicit WrappedLine(std::shared_ptr<ShapedRows const> rows)
        : m_rows(std::move(rows))
    {
    }

    std::size_t len() const { return m_rows->text.size(); }
    std::string const& text() const { return m_rows->text; }
    // The byte offset that starts each row after the first.
    std::vector<std::size_t> wrap_boundaries() const;
    std::size_t row_count() const { return m_rows->rows.size(); }
    Size size(float line_height) const;
    // From the line's top-left; an index at a wrap boundary is placed at the start of the next row.
    std::optional<Point> position_for_index(std::size_t i, float line_height) const;
    std::size_t closest_index_for_position(Point p, float line_height) const;
    std::optional<std::size_t> index_for_position(Point p, float line_height) const;
    std::shared_ptr<ShapedRows const> const& rows() const { return m_rows; }

private:
    std::size_t row_for_y(float y, float line_height) const;
    std::shared_ptr<ShapedRows const> m_rows;
};

// A text laid out in full: one WrappedLine per logical line, with the sizes layout asks of it.
struct LaidOutText {
    std::vector<WrappedLine> lines;
    float width = 0; // the widest row
    std::size_t rows = 0; // rows drawn, an empty line counted as one
};

// A hash of a text and its runs (every field of every run), taken once per element and reused for each
// size and width the element is laid out at.
std::uint64_t text_hash(std::string_view text, std::span<TextRun const> runs);

// The shaper with its caches: entries used in this or the previous frame are kept; a long text a frame
// did not use is dropped at its end, a short one some frames later (see end_frame), but for a short line
// whose rows a laid-out text kept holds. Entries are found by hash and confirmed against the text and
// runs they were made from.
class TextSystem {
public:
    virtual ~TextSystem() = default;

    ShapedLine shape_line(std::string_view text, float font_size, std::span<TextRun const> runs);
    // One WrappedLine per logical line ("\n" belongs to neither side).
    std::vector<WrappedLine> shape_text(std::string_view text, float font_size, std::span<TextRun const> runs,
        std::optional<float> wrap_width, TextAlign align = TextAlign::Left);
    // The same, kept whole; key is text_hash(text, runs).
    std::shared_ptr<LaidOutText const> layout_text(std::uint64_t key, std::string_view text, float font_size,
        std::span<TextRun const> runs, std::optional<float> wrap_width, TextAlign align = TextAlign::Left);
    // The width of the widest word (split at spaces and line breaks): a wrapping text's min-content width.
    float widest_word(
        std::uint64_t key, std::string_view text, float font_size, std::span<TextRun const> runs);
    std::optional<float> advance(std::string const& family, float font_size, std::string_view text);

    // The longest prefix that fits in width with "…" appended; text that fits comes back untouched.
    struct Truncated {
        std::string text;
        std::vector<TextRun> runs;
        bool truncated = false;
    };
    Truncated truncate(std::string_view text, float font_size, std::span<TextRun const> runs, float width);

    // Ends a frame: an entry of a text longer than retained_bytes that the frame did not use goes now;
    // a shorter one stays until it has gone unused for retained_frames frames, swept every
    // retained_frames frames (and every entry the frame did not use once the caches have doubled since
    // the last sweep), so that a label that flips between a few texts (a key echoed, a counter, a hover)
    // is not shaped again each time and a frame's end does not walk every entry.
    void end_frame();
    // The frames ended so far, plus one: what this frame's lookups are stamped with.
    std::uint64_t frame() const { return m_frame; }
    static constexpr std::size_t retained_bytes = 64;
    static constexpr std::uint64_t retained_frames = 16;
    // A cache entry a stretch of a frame used: a view drawn again from its last frame keeps its entries
    // alive with keep() as if it had shaped its text again.
    struct Use {
        std::uint8_t cache = 0;
        std::uint64_t hash = 0;
        float font_size = 0;
        float wrap = -1;
        TextAlign align = TextAlign::Left;
        // The entry's stamp and the frame it was last seen stamped in: an entry used in this frame or the
        // last is still there (only a frame's end drops entries, those it did not use), so keep() stamps
        // it without looking it up.
        std::uint64_t* used = nullptr;
        std::uint64_t seen = 0;
        bool long_text = false; // longer than retained_bytes
    };
    // While set, every entry found or made is also written to the log.
    void set_use_log(std::vector<Use>* log) { m_log = log; }
    std::vector<Use>* use_log() const { return m_log; }
    void keep(std::span<Use> uses);
    // Uses a cached view drawn from its last frame holds, its long texts' first: those are stamped at
    // once, as a frame's end drops a long text the frame did not use; the others only when a sweep comes
    // (every retained_frames frames), or with the last frame that held them once the view lets them go
    // (release_uses: before they are logged anew or dropped), each then stamped as keep() would have left it.
    struct Held {
        std::uint64_t at = 0, stamped = 0; // the last frame that held them, and that stamped them
    };
    void hold_uses(std::vector<Use>& uses, std::size_t long_uses, Held& held);
    void release_uses(std::span<Use> uses, Held& held);
    std::size_t cache_size() const { return m_lines.size(); }
    // Lines shaped since the text system was made (the caches' misses).
    std::uint64_t lines_shaped() const { return m_shaped; }
    // Bytes handed to the shaper since the text system was made.
    std::uint64_t bytes_shaped() const { return m_bytes_shaped; }
    // Pieces of long lines shaped since the text system was made.
    std::uint64_t pieces_shaped() const { return m_pieces_shaped; }
    // A logical line longer than twice this is laid out in pieces of about this many bytes, cut between
    // characters where their content says and shaped unwrapped, each found again by its content: an edit
    // in a long paragraph shapes only the piece it falls in, and the line is wrapped over the pieces'
    // widths and break opportunities as the shaper would wrap it whole. By default a line is laid out in
    // pieces from 8 KB, pieces of half a kilobyte: a keystroke shapes a few rows' worth, while a shorter
    // line is shaped whole, in one call, and drawn from the shaper's own layout.
    void set_piece_bytes(std::size_t bytes)
    {
        m_piece_bytes = std::max<std::size_t>(bytes, 64);
        m_pieced_from = 2 * m_piece_bytes;
    }

    // Text laid out ahead of where it shows (a list's rows past its overdraw, never drawn): while an
    // allowance is set, a text not laid out yet is shaped only while the allowance lasts, the first one
    // always; past it layout_text answers with nothing laid out and keeps nothing, and so does every text
    // after it until the allowance ends. A row's text is so shaped a little each frame before it shows.
    void begin_ahead(std::size_t bytes);
    // Ends the allowance: whether some text was left unshaped under it.
    bool end_ahead();

protected:
    // Rows with one break flag per cluster.
    virtual std::shared_ptr<ShapedRows> shape(std::string_view text, float font_size,
        std::span<TextRun const> runs, std::optional<float> wrap_width)
        = 0;

private:
    struct Key {
        std::uint64_t hash = 0;
        float font_size = 0;
        float wrap = -1; // none
        TextAlign align = TextAlign::Left;
        friend bool operator==(Key const&, Key const&) = default;
    };
    struct KeyHash {
        std::size_t operator()(Key const& k) const;
    };
    template<typename V> struct Entry {
        V value;
        std::uint64_t used = 0;
        bool long_text = false;
    };
    template<typename V> using Cache = std::unordered_map<Key, Entry<V>, KeyHash>;
    // What a lookup confirms a hit against sits in the entry itself, not behind the laid-out text: its
    // text (a short one copied, a longer one of one line seen in its line, which holds it) and a plain
    // text's one run.
    struct Laid {
        std::string text; // empty for a longer text of one line
        std::string_view line; // that line's text
        std::optional<TextRun> one; // a text in one run; else runs
        std::vector<TextRun> runs;
        std::shared_ptr<LaidOutText const> laid;
        std::string_view laid_text() const { return text.empty() ? line : std::string_view(text); }
        bool made_from(std::string_view t, std::span<TextRun const> r) const;
    };
    struct Word {
        std::string text;
        std::vector<TextRun> runs;
        float width = 0;
    };

    static Laid laid_entry(
        std::string_view text, std::span<TextRun const> runs, std::shared_ptr<LaidOutText const> laid);
    bool pieced(std::size_t bytes) const { return bytes > m_pieced_from; }
    std::shared_ptr<ShapedRows> shape_in_pieces(std::string_view text, float font_size,
        std::span<TextRun const> runs, std::optional<float> wrap_width);
    std::shared_ptr<ShapedRows const> piece(std::string_view line, std::size_t start, std::size_t end,
        float font_size, std::span<TextRun const> runs);
    std::shared_ptr<ShapedRows const> cached(std::uint64_t hash, std::string_view text, float font_size,
        std::span<TextRun const> runs, std::optional<float> wrap_width, TextAlign align);
    template<typename V> V* find(Cache<V>& cache, Key const& key);
    // Stamps an entry used in this frame, counting it the first time.
    template<typename V> void stamp(Entry<V>& entry);
    void stamp(std::uint8_t cache, std::uint64_t& used, bool long_text);
    template<typename V> Entry<V>& put(Cache<V>& cache, Key const& key, V value);
    // Drops the entries of long texts the frame did not use, and in a sweep (unused_for > 0) every
    // entry not used in the last unused_for frames; a line's rows that a laid-out text kept holds stay.
    template<typename V>
    void drop_unused(Cache<V>& cache, std::vector<Key>& long_keys, std::uint64_t unused_for);
    template<typename V> void note(Entry<V>& entry, Key const& key);
    // keep() as of `frame`, this frame or an earlier one that held the uses.
    void stamp_uses(std::span<Use> uses, std::uint64_t frame);

    Cache<std::shared_ptr<ShapedRows const>> m_lines;
    Cache<Laid> m_laid;
    Cache<Word> m_words;
    // Pieces of long lines, alive while a laid-out line holds them.
    struct Piece {
        std::weak_ptr<ShapedRows const> rows;
        std::string text; // with the character shaped on each side
        std::size_t lead = 0, trail = 0;
    };
    std::unordered_map<Key, Piece, KeyHash> m_pieces;
    std::size_t m_pieces_swept = 0; // pieces alive after the last sweep of those let go
    // The long line laid out last, while a cache holds it: the next is most often it, typed into.
    std::weak_ptr<ShapedRows const> m_recent_pieced;
    std::uint64_t m_frame = 1;
    // The entries of each cache (lines, laid-out texts, widest words) stamped in this frame: when that
    // is all of them, the frame's end has nothing to drop and does not walk them.
    std::array<std::size_t, 3> m_stamped {};
    // The keys of each cache's entries of texts longer than retained_bytes, walked at a frame's end that
    // did not stamp all of them, and how many of them this frame stamped.
    std::array<std::vector<Key>, 3> m_long_keys;
    std::array<std::size_t, 3> m_long_stamped {};
    std::uint64_t m_next_sweep = retained_frames;
    // The frame whose end last swept short texts: an entry seen stamped in it or after is still there.
    std::uint64_t m_swept_at = 0;
    // The uses held in this frame and not stamped yet, for a sweep at its end.
    struct HeldUses {
        std::vector<Use>* uses = nullptr;
        std::size_t from = 0; // past the long texts' uses
        Held* held = nullptr;
    };
    std::vector<HeldUses> m_held;
    std::uint64_t m_sweeps = 0;
    std::size_t m_swept_size = 0; // entries left by the last sweep, of the three caches
    std::uint64_t m_shaped = 0;
    std::uint64_t m_bytes_shaped = 0;
    std::uint64_t m_pieces_shaped = 0;
    std::size_t m_piece_bytes = 512;
    std::size_t m_pieced_from = 8192; // a line longer is laid out in pieces
    std::optional<std::size_t> m_ahead; // the allowance left, in bytes
    bool m_ahead_used = false;
    bool m_ahead_short = false;
    std::vector<Use>* m_log = nullptr;
};

// Fixed advance per character (font_size * 0.5), greedy word wrap: for logic tests without fonts.
std::unique_ptr<TextSystem> make_fake_text_system();
// Pango, HarfBuzz and fontconfig.
std::unique_ptr<TextSystem> make_pango_text_system();

// One font at one size that warm_fonts looks up ahead; the first are the most wanted.
struct WarmFont {
    TextRun run;
    float font_size = 0;
    // Drawn by the first frame, which waits for its matching anyway: it is looked up and loaded even
    // once the warming is told to stop, and its glyphs are made ahead.
    bool first_frame = false;
};
// Looks the fonts up, the first frame's first, on a thread of its own while the window opens, and
// loads the first frame's: the next Pango text system takes the fonts so loaded, so a first frame finds
// them matched and open. Meanwhile a second thread (none without a sample) shapes `sample` (the most
// used characters first) in each of the first frame's fonts with HarfBuzz and measures and draws its
// glyphs with cairo, which serve any thread, until a text is drawn: that frame finds their tables read
// and glyphs made. The others are looked up once those glyphs are made, until the first text takes the
// map. It returns
// once the thread has opened fontconfig, whose configuration and caches it reads first, beside the
// other libraries opening: the caller opens those after it. A second call does nothing.
void warm_fonts(std::vector<WarmFont> fonts, std::string sample);
// Waits until the thread warm_fonts started has asked for the first frame's fontsets, which starts
// Pango's threads, its font map's and those that match them: a library opened meanwhile would hold
// those starts up. At once when no fonts are warmed.
void wait_for_warm_fontsets();

// Splits runs to cover [start, start + len) of the text they cover; clamps runs that do not cover it exactly.
std::vector<TextRun> slice_runs(std::span<TextRun const> runs, std::size_t start, std::size_t len);

} // namespace ui
