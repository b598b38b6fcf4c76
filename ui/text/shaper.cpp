#include <ui/text/shaper.hpp>
#include <ui/text/utf.hpp>

#include <base/text.hpp>

#include <glib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace ui {

TextRun run_for(TextStyle const& s, std::size_t len)
{
    return { len, s.family, s.weight, s.style, s.color, s.background, s.underline, s.strikethrough };
}

ShapedRows::Extent ShapedRows::extent() const
{
    if (m_extent)
        return *m_extent;
    Extent e;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto const& r = rows[i];
        e.left = i == 0 ? r.x_offset : std::min(e.left, r.x_offset);
        e.right = i == 0 ? r.x_offset + r.width : std::max(e.right, r.x_offset + r.width);
        e.widest = std::max(e.widest, r.width);
    }
    return e;
}

void Clusters::borrow(Stretch s)
{
    if (s.count == 0)
        return;
    s.before = m_size;
    m_size += s.count;
    if (m_count < inline_stretches)
        m_inline[m_count] = s;
    else {
        if (m_count == inline_stretches)
            m_more.assign(m_inline, m_inline + inline_stretches);
        m_more.push_back(s);
    }
    ++m_count;
}

GlyphCluster Clusters::operator[](std::size_t k) const
{
    if (m_count == 0)
        return m_own[k];
    auto all = stretches();
    auto it = std::upper_bound(
        all.begin(), all.end(), k, [](std::size_t k, Stretch const& s) { return k < s.before; });
    auto const& s = *(it - 1);
    auto const& c = s.data[k - s.before];
    return { c.index + s.index, c.x + s.x, m_collapsed && k + 1 == m_size ? 0.f : c.width };
}

namespace {

    float row_x_for_index(TextRow const& row, std::size_t i)
    {
        auto it = std::lower_bound(row.clusters.begin(), row.clusters.end(), i,
            [](GlyphCluster const& c, std::size_t i) { return c.index < i; });
        return it == row.clusters.end() ? row.width : (*it).x;
    }

    // The first cluster whose extent ends past x: by bisection when x never falls along the row.
    std::size_t first_ending_past(TextRow const& row, float x)
    {
        auto past = [x](GlyphCluster const& c) { return x < c.x + c.width; };
        if (row.ordered)
            return std::size_t(std::partition_point(row.clusters.begin(), row.clusters.end(),
                                   [&](GlyphCluster const& c) { return !past(c); })
                - row.clusters.begin());
        return std::size_t(
            std::find_if(row.clusters.begin(), row.clusters.end(), past) - row.clusters.begin());
    }

    // Inside a grapheme the boundaries share its start's x with no width: the hit is its start.
    std::size_t grapheme_start(TextRow const& row, std::size_t k)
    {
        while (k > 0 && row.clusters[k - 1].width == 0 && row.clusters[k - 1].x == row.clusters[k].x)
            --k;
        return k;
    }

    // The nearest boundary on the row, never past `last`.
    std::size_t row_closest(TextRow const& row, float x, std::size_t last)
    {
        if (x <= 0 || row.clusters.empty())
            return row.start;
        std::size_t k = first_ending_past(row, x);
        if (k == row.clusters.size())
            return last;
        auto const& c = row.clusters[k];
        std::size_t next = k + 1 < row.clusters.size() ? row.clusters[k + 1].index : row.end;
        return std::min(x < c.x + c.width / 2 ? row.clusters[grapheme_start(row, k)].index : next, last);
    }

    std::optional<std::size_t> row_index_for_x(TextRow const& row, float x)
    {
        if (x < 0)
            return std::nullopt;
        if (row.ordered) {
            // Clusters of no width end where the next starts, so the first one ending past x holds it.
            std::size_t k = first_ending_past(row, x);
            if (k < row.clusters.size() && x >= row.clusters[k].x)
                return row.clusters[grapheme_start(row, k)].index;
            return std::nullopt;
        }
        for (std::size_t k = 0; k < row.clusters.size(); ++k)
            if (x >= row.clusters[k].x && x < row.clusters[k].x + row.clusters[k].width)
                return row.clusters[grapheme_start(row, k)].index;
        return std::nullopt;
    }

} // namespace

float ShapedLine::width() const
{
    return m_rows ? m_rows->width() : 0;
}

float ShapedLine::x_for_index(std::size_t i) const
{
    if (!m_rows || m_rows->rows.empty())
        return 0;
    return row_x_for_index(m_rows->rows[0], i);
}

std::size_t ShapedLine::closest_index_for_x(float x) const
{
    if (!m_rows || m_rows->rows.empty())
        return 0;
    if (x >= width())
        return len();
    return row_closest(m_rows->rows[0], x, len());
}

std::optional<std::size_t> ShapedLine::index_for_x(float x) const
{
    if (!m_rows || m_rows->rows.empty() || x >= width())
        return std::nullopt;
    return row_index_for_x(m_rows->rows[0], x);
}

std::vector<std::size_t> WrappedLine::wrap_boundaries() const
{
    std::vector<std::size_t> out;
    for (std::size_t r = 1; r < m_rows->rows.size(); ++r)
        out.push_back(m_rows->rows[r].start);
    return out;
}

Size WrappedLine::size(float line_height) const
{
    return { m_rows->width(), float(std::max<std::size_t>(1, m_rows->rows.size())) * line_height };
}

std::optional<Point> WrappedLine::position_for_index(std::size_t i, float line_height) const
{
    if (i > len() || m_rows->rows.empty())
        return std::nullopt;
    // The last row starting at or before i.
    auto const& rows = m_rows->rows;
    std::size_t r = std::size_t(std::upper_bound(rows.begin() + 1, rows.end(), i,
                                    [](std::size_t i, TextRow const& row) { return i < row.start; })
        - rows.begin() - 1);
    auto const& row = rows[r];
    return Point { row.x_offset + row_x_for_index(row, i), float(r) * line_height };
}

std::size_t WrappedLine::row_for_y(float y, float line_height) const
{
    if (y < 0 || line_height <= 0)
        return 0;
    return std::min(m_rows->rows.size() - 1, std::size_t(y / line_height));
}

std::size_t WrappedLine::closest_index_for_position(Point p, float line_height) const
{
    if (m_rows->rows.empty())
        return 0;
    auto r = row_for_y(p.y, line_height);
    auto const& row = m_rows->rows[r];
    bool last_row = r + 1 == m_rows->rows.size();
    // The last offset drawn on a wrapped row is its last character's start, so End stays on the row.
    std::size_t last = last_row ? row.end : (row.clusters.empty() ? row.start : row.clusters.back().index);
    return row_closest(row, p.x - row.x_offset, last);
}

std::optional<std::size_t> WrappedLine::index_for_position(Point p, float line_height) const
{
    if (m_rows->rows.empty() || p.y < 0 || p.y >= float(m_rows->rows.size()) * line_height)
        return std::nullopt;
    auto const& row = m_rows->rows[row_for_y(p.y, line_height)];
    return row_index_for_x(row, p.x - row.x_offset);
}

std::vector<TextRun> slice_runs(std::span<TextRun const> runs, std::size_t start, std::size_t len)
{
    std::vector<TextRun> out;
    std::size_t pos = 0, end = start + len;
    for (auto const& r : runs) {
        std::size_t rs = pos, re = pos + r.len;
        pos = re;
        std::size_t a = std::max(rs, start), b = std::min(re, end);
        if (a < b) {
            out.push_back(r);
            out.back().len = b - a;
        }
    }
    std::size_t covered = 0;
    for (auto const& r : out)
        covered += r.len;
    if (covered < len) {
#ifndef NDEBUG
        std::fprintf(
            stderr, "ui: text runs cover %zu of %zu bytes; the last run is extended\n", covered, len);
#endif
        if (out.empty())
            out.push_back(runs.empty() ? TextRun {} : runs.back());
        out.back().len += len - covered;
        if (covered == 0)
            out.back().len = len;
    }
    return out;
}

namespace {

    struct Mix {
        std::uint64_t h = 0x6a09e667f3bcc908ull;
        void add(std::uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }
        void add(float f)
        {
            std::uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            add(std::uint64_t(bits));
        }
        void add(Hsla c) { add(pair(c.h, c.s)), add(pair(c.l, c.a)); }
        static std::uint64_t pair(float a, float b)
        {
            std::uint32_t x, y;
            std::memcpy(&x, &a, sizeof x);
            std::memcpy(&y, &b, sizeof y);
            return std::uint64_t(x) << 32 | y;
        }
        void add(std::optional<Hsla> c)
        {
            add(std::uint64_t(c.has_value()));
            if (c)
                add(*c);
        }
        void add(std::string_view s) { add(bytes_hash(s)); }

        // Eight bytes at a time, a long text in four lanes: a megabyte paragraph is hashed at every
        // keystroke, and a frame hashes the labels it lays out again and their runs' families.
        static std::uint64_t bytes_hash(std::string_view s)
        {
            constexpr std::uint64_t k = 0x9fb21c651e98df25ull;
            if (s.size() < 256)
                return short_hash(s, k);
            std::uint64_t lane[4] = { 0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull,
                0x082efa98ec4e6c89ull };
            char const* p = s.data();
            std::size_t n = s.size(), i = 0;
            for (; i + 32 <= n; i += 32)
                for (int l = 0; l < 4; ++l) {
                    std::uint64_t v;
                    std::memcpy(&v, p + i + 8 * l, 8);
                    lane[l] = (lane[l] ^ v) * k;
                    lane[l] ^= lane[l] >> 29;
                }
            std::uint64_t tail = 0;
            std::memcpy(&tail, p + n - 8, 8); // n >= 256: the last eight bytes, whatever the block left
            std::uint64_t h = std::uint64_t(n) * k;
            for (auto v : lane)
                h = (h ^ v) * k, h ^= h >> 32;
            h = (h ^ tail) * k;
            return h ^ (h >> 29);
        }
        static std::uint64_t short_hash(std::string_view s, std::uint64_t k)
        {
            char const* p = s.data();
            std::size_t n = s.size();
            std::uint64_t h = (std::uint64_t(n) + 0x243f6a8885a308d3ull) * k;
            auto step = [&](std::uint64_t v) { h = (h ^ v) * k, h ^= h >> 29; };
            std::size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                std::uint64_t v;
                std::memcpy(&v, p + i, 8);
                step(v);
            }
            // The last few bytes: the eight that end the text where it has them, else two overlapping
            // fours or its bytes one by one.
            if (i < n) {
                std::uint64_t v = 0;
                if (n >= 8)
                    std::memcpy(&v, p + n - 8, 8);
                else if (n >= 4) {
                    std::uint32_t a, b;
                    std::memcpy(&a, p, 4);
                    std::memcpy(&b, p + n - 4, 4);
                    v = std::uint64_t(a) << 32 | b;
                } else
                    for (std::size_t j = 0; j < n; ++j)
                        v = v << 8 | static_cast<unsigned char>(p[j]);
                step(v);
            }
            return h;
        }
    };

    // How many bytes two texts share at their start (or, `from_end`, at their end): memcmp over blocks,
    // then byte by byte in the block that differs.
    std::size_t common_length(std::string_view a, std::string_view b, bool from_end)
    {
        std::size_t most = std::min(a.size(), b.size()), n = 0;
        auto at = [&](std::string_view s, std::size_t i, std::size_t len) {
            return from_end ? s.data() + s.size() - i - len : s.data() + i;
        };
        constexpr std::size_t block = 256;
        while (n + block <= most && std::memcmp(at(a, n, block), at(b, n, block), block) == 0)
            n += block;
        while (n < most && *at(a, n, 1) == *at(b, n, 1))
            ++n;
        return n;
    }

    bool covers(std::span<TextRun const> runs, std::size_t len)
    {
        std::size_t n = 0;
        for (auto const& r : runs)
            n += r.len;
        return n == len;
    }

    bool same_runs(std::span<TextRun const> a, std::span<TextRun const> b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    // Both lines in one run of the same style, whatever their lengths.
    bool one_style(std::span<TextRun const> a, std::span<TextRun const> b)
    {
        if (a.size() != 1 || b.size() != 1)
            return false;
        TextRun x = a[0];
        x.len = b[0].len;
        return x == b[0];
    }

} // namespace

namespace {

    // The pieces' rows one after another, as one unwrapped line: a cluster's x on it is its segment's x plus
    // its own, in double so that a line millions of pixels long keeps sub-pixel steps.
    struct Segment {
        ShapedRows const* piece = nullptr;
        TextRow const* row = nullptr;
        std::uint8_t const* breaks = nullptr; // the row's clusters' break flags
        std::size_t start = 0; // the piece's first byte in the line
        double x = 0;
        bool forced = false; // a later row of its piece: a row starts here
        std::span<ShapedRows::WordBreak const> words; // the row's
        bool ordered = true; // the row's
    };

    // A long line laid out in pieces shaped unwrapped: its rows borrow the pieces' clusters, and it draws
    // each row from the row's own text.
    class PiecedRows final : public ShapedRows {
    public:
        std::vector<ShapedRows const*> pieces; // in line order, held for the clusters the rows borrow
        // The pieces are held in runs of consecutive ones, shared with the next line typed into this one:
        // that line makes anew the run its edit falls in and takes the others as they stand, so a
        // keystroke counts a few pieces' references, not every piece's.
        using Run = std::vector<std::shared_ptr<ShapedRows const>>;
        std::vector<std::shared_ptr<Run const>> held;
        std::vector<std::size_t> starts; // each piece's first byte in the line
        // Each piece's x on the line and its first segment: the next line typed into copies the pieces'
        // segments before and after its edit in place of reading every piece again.
        std::vector<double> xs;
        std::vector<std::size_t> first_seg;
        std::vector<Segment> segs;
        float wrap = -1; // the width its rows were wrapped to, or none
        std::size_t row_bytes = 0; // a row up to this long is drawn from its own text in one call

        void draw_rows(
            void* cairo, Point origin, float line_height, std::size_t first, std::size_t last) const override
        {
            if (pieces.empty())
                return;
            auto const& any = *pieces.front();
            last = std::min(last, rows.size());
            auto clip = any.clip_of(cairo);
            // Glyphs overhang their line box; beyond this margin a row cannot touch the clip.
            float pad = std::max(line_height, font_size) + 1;
            if (clip && line_height > 0) {
                float from = std::floor((clip->y0 - pad - origin.y) / line_height);
                float to = std::ceil((clip->y1 + pad - origin.y) / line_height);
                first = std::max(first, std::size_t(std::clamp(from, 0.f, float(last))));
                last = std::min(last, std::size_t(std::clamp(to, 0.f, float(last))));
            }
            for (std::size_t i = first; i < last; ++i) {
                auto const& row = rows[i];
                float left = origin.x + row.x_offset;
                if (clip && (left + row.width + pad < clip->x0 || left - pad > clip->x1))
                    continue;
                float top = origin.y + float(i) * line_height;
                float baseline = top + (line_height - row.height) / 2 + row.ascent;
                // A long row (unwrapped) is drawn where the clip shows it.
                std::size_t from = row.start, to = row.end;
                if (row.end - row.start > row_bytes && clip && row.ordered) {
                    from = index_at(row, clip->x0 - 2 * pad - left, row.start);
                    to = std::min(row.end, index_at(row, clip->x1 + pad - left, row.end) + 1);
                    while (to < row.end && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80)
                        ++to;
                }
                if (from < to)
                    any.draw_text(cairo, { left + row_x(row, from), baseline }, row_text(from, to),
                        slice_runs(runs, from, to - from));
            }
        }

    private:
        std::string_view row_text(std::size_t a, std::size_t b) const
        {
            return std::string_view(text).substr(a, b - a);
        }

        static float row_x(TextRow const& row, std::size_t i)
        {
            auto c = std::lower_bound(row.clusters.begin(), row.clusters.end(), i,
                [](GlyphCluster const& c, std::size_t i) { return c.index < i; });
            return c == row.clusters.end() ? row.width : (*c).x;
        }

        // The index of the cluster at x on an ordered row; `none` past either end.
        static std::size_t index_at(TextRow const& row, float x, std::size_t none)
        {
            auto c = std::partition_point(row.clusters.begin(), row.clusters.end(),
                [x](GlyphCluster const& c) { return c.x + c.width <= x; });
            if (c == row.clusters.end())
                return none;
            return x < (*c).x ? row.start : (*c).index;
        }
    };

    // Gear hashing: each byte shifts the hash one bit, so its top bits depend on the last 64 bytes only
    // and a cut chosen by them is found again wherever those bytes move.
    constexpr std::array<std::uint64_t, 256> gear_table()
    {
        std::array<std::uint64_t, 256> t {};
        std::uint64_t x = 0x9e3779b97f4a7c15ull;
        for (auto& v : t) {
            x += 0x9e3779b97f4a7c15ull;
            std::uint64_t z = x;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            v = z ^ (z >> 31);
        }
        return t;
    }
    constexpr auto gear = gear_table();

    bool is_continuation(char c)
    {
        return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    }

    char32_t char_at(std::string_view s, std::size_t i)
    {
        int n = base::text::sequence_at(s, i);
        return n > 0 ? base::text::decode_at(s, i, n) : char32_t(0xFFFD);
    }

    // A cut between two characters that shape apart: not before a mark, a joiner, a variation selector,
    // a skin tone or a tag, not after a joiner, not inside a flag.
    bool cut_between(std::string_view s, std::size_t at)
    {
        if (at == 0 || at >= s.size() || is_continuation(s[at]))
            return false;
        auto b = static_cast<unsigned char>(s[at - 1]), c = static_cast<unsigned char>(s[at]);
        if (b < 0x80 && c < 0x80)
            return true;
        char32_t before = char_at(s, utf8_prev(s, at)), after = char_at(s, at);
        auto flag = [](char32_t u) { return u >= 0x1F1E6 && u <= 0x1F1FF; };
        return !g_unichar_ismark(gunichar(after)) && after != 0x200D && before != 0x200D && after != 0x200C
            && !(after >= 0xFE00 && after <= 0xFE0F) && !(after >= 0xE0100 && after <= 0xE01EF)
            && !(after >= 0x1F3FB && after <= 0x1F3FF) && !(after >= 0xE0020 && after <= 0xE007F)
            && !(flag(before) && flag(after));
    }

    // Where an unwrapped piece from `start` ends: the first cut an eighth of a piece on or later that the
    // hash picks (about two a piece, eight times as readily after a space), else the last cut before two
    // pieces. The hash reads only the 64 bytes before a cut, never where the piece began, so the cuts past an
    // edit are the ones found before it: with a floor as long as the gap between picks, a cut moved by an
    // edit would skip the next pick and every piece after it would move too.
    std::size_t next_cut(std::string_view s, std::size_t start, std::size_t piece)
    {
        std::size_t lo = start + std::max<std::size_t>(piece / 8, 1), hi = start + 2 * piece;
        if (hi >= s.size())
            return s.size();
        int const bits = std::bit_width(piece) - 1;
        int const word_shift = 65 - bits, space_shift = word_shift + 3;
        std::uint64_t h = 0;
        std::size_t last = 0;
        for (std::size_t p = lo - std::min(lo, std::size_t(64)); p < hi; ++p) {
            h = (h << 1) + gear[static_cast<unsigned char>(s[p])];
            std::size_t at = p + 1;
            if (at < lo || !cut_between(s, at))
                continue;
            last = at;
            if (h >> (s[p] == ' ' ? space_shift : word_shift) == 0)
                return at;
        }
        if (last)
            return last;
        std::size_t at = hi;
        while (at < s.size() && is_continuation(s[at]))
            ++at;
        return at;
    }

} // namespace

namespace {

    // A piece shaped with a character of the line on each side, so that its last character's advance
    // (kerning) and its first break opportunity are the whole line's, trimmed to its own clusters.
    void trim_context(ShapedRows& rows, std::size_t lead, std::size_t len)
    {
        std::vector<std::uint8_t> breaks;
        std::size_t flag = 0;
        for (auto& row : rows.rows) {
            auto& cl = row.clusters.own();
            std::size_t a = 0, b = cl.size();
            while (a < b && cl[a].index < lead)
                ++a;
            while (b > a && cl[b - 1].index >= lead + len)
                --b;
            float x0 = a < cl.size() && a > 0 ? cl[a].x : 0;
            if (b < cl.size())
                row.width = cl[b].x - x0;
            else
                row.width -= x0;
            breaks.insert(breaks.end(), rows.breaks.begin() + std::ptrdiff_t(flag + a),
                rows.breaks.begin() + std::ptrdiff_t(flag + b));
            flag += cl.size();
            cl.erase(cl.begin() + std::ptrdiff_t(b), cl.end());
            cl.erase(cl.begin(), cl.begin() + std::ptrdiff_t(a));
            for (auto& c : cl)
                c.index -= lead, c.x -= x0;
            row.start = std::clamp(row.start, lead, lead + len) - lead;
            row.end = std::clamp(row.end, lead, lead + len) - lead;
        }
        std::erase_if(rows.rows, [](TextRow const& r) { return r.clusters.empty(); });
        rows.breaks = std::move(breaks);
    }

} // namespace

std::shared_ptr<ShapedRows const> TextSystem::piece(
    std::string_view line, std::size_t start, std::size_t end, float font_size, std::span<TextRun const> runs)
{
    std::size_t from = start > 0 ? utf8_prev(line, start) : start;
    std::size_t to = end < line.size() ? utf8_next(line, end) : end;
    auto text = line.substr(from, to - from);
    auto sliced = slice_runs(runs, from, to - from);
    auto kept = slice_runs(runs, start, end - start);
    Mix m;
    m.add(text_hash(text, sliced));
    m.add(std::uint64_t(start - from) << 32 | std::uint64_t(to - end));
    Key key { m.h, font_size, -1, TextAlign::Left };
    if (auto it = m_pieces.find(key); it != m_pieces.end())
        if (auto hit = it->second.rows.lock(); hit && it->second.lead == start - from
            && it->second.trail == to - end && it->second.text == text && same_runs(hit->runs, kept))
            return hit;
    m_bytes_shaped += text.size();
    ++m_pieces_shaped;
    auto made = shape(text, font_size, sliced, std::nullopt);
    made->font_size = font_size;
    std::size_t clusters = 0;
    for (auto const& row : made->rows)
        clusters += row.clusters.size();
    if (made->breaks.size() != clusters) {
        std::fprintf(
            stderr, "ui: the shaper gave %zu break flags for %zu clusters\n", made->breaks.size(), clusters);
        std::abort();
    }
    trim_context(*made, start - from, end - start);
    std::size_t flag = 0;
    for (std::size_t r = 0; r < made->rows.size(); ++r) {
        float ink = std::numeric_limits<float>::quiet_NaN();
        auto const& own = made->rows[r].clusters.own();
        for (std::size_t k = 0; k < own.size(); ++k, ++flag) {
            auto f = made->breaks[flag];
            if (f & ShapedRows::word_break) {
                float hang = k == 0                                  ? std::numeric_limits<float>::quiet_NaN()
                    : made->breaks[flag - 1] & ShapedRows::collapses ? own[k - 1].width
                                                                     : 0.f;
                made->words.push_back(
                    { std::uint32_t(r), std::uint32_t(k), ink, own[k].index, own[k].x, hang });
            }
            if (!(f & ShapedRows::white))
                ink = own[k].x + own[k].width;
        }
    }
    made->text = std::string(line.substr(start, end - start));
    made->runs = std::move(kept);
    std::shared_ptr<ShapedRows const> out = std::move(made);
    m_pieces[key] = { out, std::string(text), start - from, to - end };
    return out;
}

namespace {

    struct Walk {
        std::vector<Segment> const* all;
        std::size_t seg = 0, k = 0;
        ShapedRows::WordBreak const* word
            = nullptr; // the word break found here, whose numbers spare reading the cluster

        std::vector<Segment> const& segs() const { return *all; }
        bool done() const { return seg == segs().size(); }
        GlyphCluster const& cluster() const { return segs()[seg].row->clusters.own()[k]; }
        std::uint8_t flags() const
        {
            auto f = segs()[seg].breaks[k];
            return k == 0 && segs()[seg].forced ? std::uint8_t(f | ShapedRows::forced_break) : f;
        }
        double x() const { return done() ? end_x() : segs()[seg].x + double(word ? word->x : cluster().x); }
        double end_x() const
        {
            return segs().empty() ? 0 : segs().back().x + double(segs().back().row->width);
        }
        std::size_t index(std::size_t line_len) const
        {
            return done() ? line_len : segs()[seg].start + (word ? word->index : cluster().index);
        }
        void next()
        {
            word = nullptr;
            if (++k == segs()[seg].row->clusters.size())
                ++seg, k = 0;
        }
        void prev()
        {
            word = nullptr;
            if (k == 0)
                --seg, k = segs()[seg].row->clusters.size();
            --k;
        }
        friend bool operator==(Walk const& a, Walk const& b) { return a.seg == b.seg && a.k == b.k; }
    };

    // The row from `first` to `stop`, its clusters borrowed from the segments it spans.
    TextRow borrowed_row(Walk first, Walk const& stop, std::size_t line_len)
    {
        TextRow row;
        row.start = first.index(line_len);
        row.end = stop.index(line_len);
        double x0 = first.x();
        row.width = float(stop.x() - x0);
        float ascent = 0, descent = 0;
        auto const& segs = first.segs();
        for (std::size_t s = first.seg; s < segs.size() && s <= stop.seg; ++s) {
            auto const& seg = segs[s];
            auto const& own = seg.row->clusters.own();
            std::size_t a = s == first.seg ? first.k : 0;
            std::size_t b = s == stop.seg ? stop.k : own.size();
            if (a >= b)
                continue;
            row.clusters.borrow({ own.data() + a, b - a, seg.start, float(seg.x - x0), 0 });
            row.ordered = row.ordered && seg.row->ordered;
            ascent = std::max(ascent, seg.row->ascent);
            descent = std::max(descent, seg.row->height - seg.row->ascent);
        }
        // A row the width ended loses the width of a final space the shaper collapses.
        if (stop.word && !std::isnan(stop.word->hang)) {
            if (stop.word->hang > 0) {
                row.width -= stop.word->hang;
                row.clusters.collapse_last();
            }
        } else if (!stop.done() && !(stop.flags() & ShapedRows::forced_break) && !(stop == first)) {
            Walk last = stop;
            last.prev();
            if (last.flags() & ShapedRows::collapses) {
                row.width -= last.cluster().width;
                row.clusters.collapse_last();
            }
        }
        row.ascent = ascent;
        row.height = ascent + descent;
        return row;
    }

    // Where the row from `first` ends, found by jumping from word break to word break and measuring only
    // there, as the walk below would find it where x grows along the text; none where only that walk can
    // tell (a row without a word break that fits: a long word, or a first character wider than the row).
    // A row with no word break that fits: its word is cut at the last character break at or before the
    // first character that overflows, else after its first character; found by bisection.
    std::optional<Walk> cut_word(Walk const& first, double x0, double width)
    {
        auto const& segs = first.segs();
        double limit = x0 + width;
        Walk p { &segs, segs.size(), 0 };
        for (std::size_t s = first.seg; s < segs.size(); ++s) {
            auto const& seg = segs[s];
            auto const& own = seg.row->clusters.own();
            std::size_t from = s == first.seg ? first.k + 1 : 0;
            auto it
                = std::partition_point(own.begin() + std::ptrdiff_t(std::min(from, own.size())), own.end(),
                    [&](GlyphCluster const& c) { return seg.x + double(c.x) + double(c.width) <= limit; });
            if (it != own.end()) {
                p.seg = s, p.k = std::size_t(it - own.begin());
                break;
            }
        }
        // White space hangs: the overflow is the next character that is not, unless a row starts first.
        while (!p.done() && (p.flags() & ShapedRows::white) && !(p.flags() & ShapedRows::forced_break))
            p.next();
        if (p.done())
            return std::nullopt;
        if (p.flags() & ShapedRows::forced_break)
            return p;
        Walk q = p;
        while (!(q == first) && !(q.flags() & ShapedRows::char_break))
            q.prev();
        if (q == first) {
            q = p;
            for (q.next(); !q.done() && !(q.flags() & ShapedRows::char_break); q.next()) { }
        }
        return q;
    }

    std::optional<Walk> by_words(Walk const& first, double width)
    {
        auto const& segs = first.segs();
        double x0 = first.x();
        if (std::isinf(width)) {
            Walk p { &segs, first.seg + 1, 0 };
            while (!p.done() && !segs[p.seg].forced)
                ++p.seg;
            return p;
        }
        // Where the text before cluster k of segment s ends, the white space at its end let hang.
        auto ink_before = [&](std::size_t s, std::size_t k) {
            for (;;) {
                if (k == 0)
                    k = segs[--s].row->clusters.own().size();
                --k;
                auto const& seg = segs[s];
                auto const& c = seg.row->clusters.own()[k];
                if (!(seg.breaks[k] & ShapedRows::white))
                    return seg.x + double(c.x) + double(c.width);
                if (s == first.seg && k == first.k)
                    return x0;
            }
        };
        std::optional<Walk> fit;
        for (std::size_t s = first.seg; s < segs.size(); ++s) {
            auto const& seg = segs[s];
            if (s > first.seg) {
                // What the segment before ends with is in every later row's text.
                if (ink_before(s, 0) - x0 > width)
                    return fit ? fit : cut_word(first, x0, width);
                if (seg.forced)
                    return Walk { &segs, s, 0 };
            }
            auto w = seg.words.begin();
            if (s == first.seg)
                w = std::partition_point(
                    w, seg.words.end(), [&](ShapedRows::WordBreak const& b) { return b.k <= first.k; });
            for (; w != seg.words.end(); ++w) {
                double ink = std::isnan(w->ink) ? ink_before(s, w->k) : seg.x + double(w->ink);
                if (ink - x0 > width)
                    return fit ? fit : cut_word(first, x0, width);
                fit = Walk { &segs, s, w->k, &*w };
            }
        }
        if (ink_before(segs.size(), 0) - x0 <= width)
            return Walk { &segs, segs.size(), 0 };
        return fit ? fit : cut_word(first, x0, width);
    }

    // Greedy wrapping over the segments' clusters: a row ends at the last word break where its text, white
    // space at its end let hang, fits the width; a word wider than a row is cut at the last character break
    // that fits, a row holding at least one character.
    // From `first` on; after each row, `join` may end the wrapping by appending the rows that follow.
    template<typename Join>
    void wrap_segments(std::vector<Segment> const& segs, bool ordered, double width, std::size_t line_len,
        std::vector<TextRow>& out, Walk first, Join&& join)
    {
        while (!first.done()) {
            if (std::optional<Walk> stop = ordered ? by_words(first, width) : std::nullopt) {
                out.push_back(borrowed_row(first, *stop, line_len));
                first = *stop;
                if (!first.done() && join(first))
                    return;
                continue;
            }
            double x0 = first.x();
            double ink = x0; // where the row's last character that is not white space ends
            std::optional<Walk> word;
            Walk p = first, stop { &segs, segs.size(), 0 };
            for (bool at_first = true; !p.done(); p.next(), at_first = false) {
                auto f = p.flags();
                if (!at_first) {
                    if (f & ShapedRows::forced_break) {
                        stop = p;
                        break;
                    }
                    if (f & ShapedRows::word_break)
                        word = p;
                }
                if (f & ShapedRows::white)
                    continue;
                ink = p.x() + double(p.cluster().width);
                if (at_first || ink - x0 <= width)
                    continue;
                if (word) {
                    stop = *word;
                    break;
                }
                // Cut the word at or before the character that overflows, else after the first character.
                Walk q = p;
                while (!(q == first) && !(q.flags() & ShapedRows::char_break))
                    q.prev();
                if (q == first) {
                    q = p;
                    for (q.next(); !q.done() && !(q.flags() & ShapedRows::char_break); q.next()) { }
                }
                stop = q;
                break;
            }
            out.push_back(borrowed_row(first, stop, line_len));
            first = stop;
            if (!first.done() && join(first))
                return;
        }
    }

    // The walk at byte `at` of the line: none unless a cluster starts there.
    std::optional<Walk> walk_at(std::vector<Segment> const& segs, std::size_t at)
    {
        auto first_index = [](Segment const& g) { return g.start + g.row->clusters.own().front().index; };
        auto s = std::partition_point(
            segs.begin(), segs.end(), [&](Segment const& g) { return first_index(g) <= at; });
        if (s == segs.begin())
            return std::nullopt;
        --s;
        auto const& own = s->row->clusters.own();
        auto c = std::partition_point(
            own.begin(), own.end(), [&](GlyphCluster const& g) { return s->start + g.index < at; });
        Walk w { &segs, std::size_t(s - segs.begin()), std::size_t(c - own.begin()) };
        if (w.k == own.size())
            ++w.seg, w.k = 0;
        if (w.done() || w.index(0) != at)
            return std::nullopt;
        return w;
    }

} // namespace

namespace {

    // The runs that hold a line's pieces: the recent line's runs wholly within the pieces it took, before
    // the edit ([0, to)) and after it ([from, end)), and one run in their place around the edit, of what
    // the runs it falls in hold outside it and of the pieces made anew; runs of `longest` at most.
    void hold(
        PiecedRows& out, PiecedRows const* recent, std::size_t to, std::size_t from, PiecedRows::Run fresh)
    {
        constexpr std::size_t longest = 64;
        auto add_run = [&](PiecedRows::Run run) {
            for (std::size_t i = 0; i < run.size(); i += longest) {
                auto end = run.begin() + std::ptrdiff_t(std::min(run.size(), i + longest));
                out.held.push_back(
                    std::make_shared<PiecedRows::Run const>(run.begin() + std::ptrdiff_t(i), end));
            }
        };
        if (!recent) {
            add_run(std::move(fresh));
            return;
        }
        out.held.reserve(recent->held.size() + 4);
        PiecedRows::Run around; // the pieces before the edit, those made anew, those after it
        bool placed = false, flushed = false;
        auto flush = [&] {
            if (!std::exchange(placed, true))
                around.insert(around.end(), fresh.begin(), fresh.end());
            add_run(std::move(around));
            flushed = true;
        };
        std::size_t at = 0;
        for (auto const& run : recent->held) {
            std::size_t end = at + run->size();
            if (end <= to || at >= from) {
                if (at >= from && !flushed)
                    flush();
                out.held.push_back(run);
            } else
                for (std::size_t i = at; i < end; ++i) {
                    if (i >= from && !std::exchange(placed, true))
                        around.insert(around.end(), fresh.begin(), fresh.end());
                    if (i < to || i >= from)
                        around.push_back((*run)[i - at]);
                }
            at = end;
        }
        if (!flushed)
            flush();
    }

} // namespace

namespace {

    // A line's pieces as they are cut: shaped anew, or taken from the line laid out last in one style and
    // typed into since, whose pieces before the edit and after it are the same pieces.
    struct PieceCutter {
        // A cut reads up to a character past it, and the hash 64 bytes before it.
        static constexpr std::size_t reach = 64 + 4;

        PiecedRows& out;
        PiecedRows const* recent;
        double x = 0;
        PiecedRows::Run fresh; // the pieces not taken from the recent line, in order
        std::size_t old = 0; // the recent line's next piece
        std::size_t before_edit = 0; // the pieces before this byte are the recent line's
        std::optional<std::size_t> after_edit; // and from this byte on, moved by the change of length
        std::size_t reused_to = 0, reused_from = 0; // the recent line's taken

        PieceCutter(PiecedRows& out, PiecedRows const* recent)
            : out(out)
            , recent(recent)
            , reused_from(recent ? recent->pieces.size() : 0)
        {
            if (!recent)
                return;
            out.segs.reserve(recent->segs.size() + 16);
            for (auto* v : { &out.starts, &out.first_seg })
                v->reserve(recent->pieces.size() + 16);
            out.xs.reserve(recent->pieces.size() + 16);
            out.pieces.reserve(recent->pieces.size() + 16);
        }

        void add(std::shared_ptr<ShapedRows const> p, std::size_t start)
        {
            auto& segs = out.segs;
            out.xs.push_back(x);
            out.first_seg.push_back(segs.size());
            for (auto const& row : p->rows) {
                std::size_t first = std::size_t(&row - p->rows.data());
                std::size_t flag_at = 0;
                for (std::size_t r = 0; r < first; ++r)
                    flag_at += p->rows[r].clusters.size();
                if (!row.clusters.empty()) {
                    auto w0 = std::partition_point(p->words.begin(), p->words.end(),
                        [&](ShapedRows::WordBreak const& w) { return w.row < first; });
                    auto w1 = std::partition_point(
                        w0, p->words.end(), [&](ShapedRows::WordBreak const& w) { return w.row <= first; });
                    segs.push_back({ p.get(), &row, p->breaks.data() + flag_at, start, x, first > 0,
                        std::span(p->words.data() + (w0 - p->words.begin()), std::size_t(w1 - w0)),
                        row.ordered });
                }
                x += double(row.width);
            }
            out.pieces.push_back(p.get());
            out.starts.push_back(start);
            fresh.push_back(std::move(p));
        }

        // The recent line's pieces [from, to), with their segments, each moved by `bytes` and `dx`: copied
        // as they stand, not read again piece by piece. The pieces' widths are floats, summed exactly in
        // double, so a moved x is the x the line's own sum gives.
        void take(std::size_t from, std::size_t to, std::ptrdiff_t bytes, double dx)
        {
            auto& segs = out.segs;
            auto const& r = *recent;
            std::size_t s0 = r.first_seg[from], s1 = to < r.pieces.size() ? r.first_seg[to] : r.segs.size();
            for (std::size_t i = from; i < to; ++i) {
                out.starts.push_back(std::size_t(std::ptrdiff_t(r.starts[i]) + bytes));
                out.xs.push_back(r.xs[i] + dx);
                out.first_seg.push_back(r.first_seg[i] - s0 + segs.size());
            }
            out.pieces.insert(out.pieces.end(), r.pieces.begin() + std::ptrdiff_t(from),
                r.pieces.begin() + std::ptrdiff_t(to));
            for (std::size_t k = s0; k < s1; ++k) {
                segs.push_back(r.segs[k]);
                segs.back().start = std::size_t(std::ptrdiff_t(segs.back().start) + bytes);
                segs.back().x += dx;
            }
            if (to < r.pieces.size())
                x = r.xs[to] + dx;
        }

        // The pieces before the edit, with the few bytes their cuts read past them, and not so near the
        // end that the end decides their cut: where cutting goes on.
        std::size_t take_before_edit(std::size_t prefix, std::size_t n, std::size_t piece_bytes)
        {
            auto const& starts = recent->starts;
            auto piece_end
                = [&](std::size_t i) { return i + 1 < starts.size() ? starts[i + 1] : recent->text.size(); };
            std::size_t keep = 0, start = 0;
            for (std::size_t lo = 0, hi = starts.size(); lo < hi;) {
                std::size_t mid = lo + (hi - lo) / 2;
                if (piece_end(mid) + 4 <= prefix && starts[mid] + 2 * piece_bytes < n)
                    lo = keep = mid + 1;
                else
                    hi = mid;
            }
            if (keep > 0) {
                take(0, keep, 0, 0);
                reused_to = keep;
                start = before_edit = piece_end(keep - 1);
            }
            old = keep;
            return start;
        }

        // Past the edit, from the first piece start the suffix holds with what a cut reads before it,
        // every piece is the recent line's, moved: whether the pieces from `start` on were taken so.
        bool take_after_edit(std::size_t start, std::size_t n)
        {
            auto const& starts = recent->starts;
            std::size_t at = start - n + recent->text.size();
            auto it = std::lower_bound(
                starts.begin() + std::ptrdiff_t(std::min(old, starts.size())), starts.end(), at);
            if (it == starts.end() || *it != at)
                return false;
            after_edit = start;
            auto i = std::size_t(it - starts.begin());
            take(i, starts.size(), std::ptrdiff_t(start) - std::ptrdiff_t(at), x - recent->xs[i]);
            reused_from = i;
            return true;
        }
    };

    // The recent line's rows at this width before the edit, each with the row after it (its end is found
    // by reading into the next), are this line's: kept, and the wrapping goes on from their end.
    void keep_rows_before_edit(
        PiecedRows& out, std::vector<TextRow> const& was, std::size_t before_edit, Walk& first)
    {
        auto const& segs = out.segs;
        auto keep = std::size_t(std::partition_point(was.begin() + 1, was.end(),
                                    [&](TextRow const& r) { return r.end <= before_edit; })
            - was.begin() - 1);
        // A row that ends at a word break before a word cut over the next row read that word to its end.
        auto at_word = [&](std::size_t at) {
            auto w = walk_at(segs, at);
            return w && (w->flags() & ShapedRows::word_break);
        };
        while (keep > 0 && at_word(was[keep - 1].end) && !at_word(was[keep].end))
            --keep;
        if (keep > 0)
            if (auto w = walk_at(segs, was[keep - 1].end)) {
                out.rows.assign(was.begin(), was.begin() + std::ptrdiff_t(keep));
                first = *w;
            }
    }

    // Past the edit, from a row that starts where one of the recent line's started, moved, every row is
    // that row's, moved: whether the rows from `at` on were taken so.
    bool take_rows_after_edit(PiecedRows& out, std::vector<TextRow> const& was, std::size_t after_edit,
        std::size_t n, std::ptrdiff_t moved, Walk const& at)
    {
        if (at.index(n) < after_edit)
            return false;
        auto from = std::size_t(std::ptrdiff_t(at.index(n)) - moved);
        auto r
            = std::partition_point(was.begin(), was.end(), [&](TextRow const& t) { return t.start < from; });
        if (r == was.end() || r->start != from)
            return false;
        auto kept = out.rows.size();
        out.rows.insert(out.rows.end(), r, was.end());
        for (auto row = out.rows.begin() + std::ptrdiff_t(kept); row != out.rows.end(); ++row) {
            row->start = std::size_t(std::ptrdiff_t(row->start) + moved);
            row->end = std::size_t(std::ptrdiff_t(row->end) + moved);
            row->clusters.shift_indices(moved);
        }
        return true;
    }

    // The line's pieces wrapped at the width, or at none: the recent line's rows where the edit left them.
    void wrap_pieces(PiecedRows& out, PiecedRows const* recent, std::size_t n,
        std::optional<float> wrap_width, PieceCutter const& cut)
    {
        auto const& segs = out.segs;
        // A row the wrapping never ends (no width) still ends where a piece's own layout ends one.
        out.wrap = wrap_width.value_or(-1);
        double width
            = wrap_width ? double(std::max(0.f, *wrap_width)) : std::numeric_limits<double>::infinity();
        Walk first { &segs };
        std::vector<TextRow> const* was = recent && recent->wrap == out.wrap ? &recent->rows : nullptr;
        if (was)
            out.rows.reserve(was->size() + 16);
        bool ordered = std::all_of(segs.begin(), segs.end(), [](Segment const& g) { return g.ordered; });
        if (was && ordered && cut.before_edit > 0 && was->size() > 2)
            keep_rows_before_edit(out, *was, cut.before_edit, first);
        auto moved = std::ptrdiff_t(n) - std::ptrdiff_t(recent ? recent->text.size() : n);
        wrap_segments(segs, ordered, width, n, out.rows, first, [&](Walk const& at) {
            return was && ordered && cut.after_edit
                && take_rows_after_edit(out, *was, *cut.after_edit, n, moved, at);
        });
        if (out.rows.empty())
            out.rows.push_back({});
    }

} // namespace

std::shared_ptr<ShapedRows> TextSystem::shape_in_pieces(
    std::string_view text, float font_size, std::span<TextRun const> runs, std::optional<float> wrap_width)
{
    // Pieces cut where their content says, shaped unwrapped: an edit shapes again only the piece it falls
    // in, and wrapping at any width walks the pieces' widths and break opportunities.
    auto out = std::make_shared<PiecedRows>();
    out->row_bytes = 4 * m_piece_bytes;
    std::size_t n = text.size();
    // The line laid out last in one style, typed into since: its pieces before the edit and after it are
    // the same pieces, found by comparing the texts instead of cutting and hashing the whole line again.
    auto recent = std::static_pointer_cast<PiecedRows const>(m_recent_pieced.lock());
    std::size_t prefix = 0, suffix = 0;
    if (recent && recent->font_size == font_size && one_style(runs, recent->runs)) {
        std::string_view was = recent->text;
        prefix = common_length(text, was, false);
        suffix = common_length(text.substr(prefix), was.substr(std::min(prefix, was.size())), true);
    } else
        recent = nullptr;
    PieceCutter cut(*out, recent.get());
    std::size_t start = recent ? cut.take_before_edit(prefix, n, m_piece_bytes) : 0;
    while (start < n) {
        if (recent && start >= n - suffix + PieceCutter::reach && cut.take_after_edit(start, n))
            break;
        std::size_t end = next_cut(text, start, m_piece_bytes);
        cut.add(piece(text, start, end, font_size, runs), start);
        start = end;
    }
    hold(*out, recent.get(), cut.reused_to, cut.reused_from, std::move(cut.fresh));
    wrap_pieces(*out, recent.get(), n, wrap_width, cut);
    return out;
}

std::uint64_t text_hash(std::string_view text, std::span<TextRun const> runs)
{
    Mix m;
    m.add(text);
    for (auto const& r : runs) {
        m.add(std::uint64_t(r.len));
        m.add(std::string_view(r.family));
        m.add(std::uint64_t(r.weight) << 8 | std::uint64_t(r.style));
        m.add(r.color);
        m.add(r.background);
        // Every field of a decoration: two styles differing only in an underline's colour, thickness or
        // waviness are shaped apart.
        m.add(std::uint64_t(r.underline.has_value()));
        if (r.underline) {
            m.add(r.underline->color);
            m.add(r.underline->thickness);
            m.add(std::uint64_t(r.underline->wavy));
        }
        m.add(std::uint64_t(r.strikethrough.has_value()));
        if (r.strikethrough) {
            m.add(r.strikethrough->color);
            m.add(r.strikethrough->thickness);
        }
    }
    return m.h;
}

std::size_t TextSystem::KeyHash::operator()(Key const& k) const
{
    Mix m;
    m.add(k.hash);
    m.add(k.font_size);
    m.add(k.wrap);
    m.add(std::uint64_t(k.align));
    return std::size_t(m.h);
}

void TextSystem::stamp(std::uint8_t cache, std::uint64_t& used, bool long_text)
{
    if (used != m_frame) {
        used = m_frame;
        ++m_stamped[cache];
        m_long_stamped[cache] += long_text;
    }
}

template<typename V> void TextSystem::stamp(Entry<V>& entry)
{
    stamp(std::is_same_v<V, Laid> ? 1 : std::is_same_v<V, Word> ? 2 : 0, entry.used, entry.long_text);
}

namespace {

    std::size_t text_bytes(std::shared_ptr<ShapedRows const> const& rows)
    {
        return rows->text.size();
    }
    template<typename V> std::size_t text_bytes(V const& v)
    {
        if constexpr (requires { v.laid_text(); })
            return v.laid_text().size();
        else
            return v.text.size();
    }

} // namespace

template<typename V> TextSystem::Entry<V>& TextSystem::put(Cache<V>& cache, Key const& key, V value)
{
    auto [it, made] = cache.try_emplace(key);
    auto& entry = it->second;
    if (made && text_bytes(value) > retained_bytes) {
        entry.long_text = true;
        m_long_keys[std::is_same_v<V, Laid> ? 1 : std::is_same_v<V, Word> ? 2 : 0].push_back(key);
    }
    entry.value = std::move(value);
    stamp(entry);
    return entry;
}

template<typename V>
void TextSystem::drop_unused(Cache<V>& cache, std::vector<Key>& long_keys, std::uint64_t unused_for)
{
    std::uint8_t which = std::is_same_v<V, Laid> ? 1 : std::is_same_v<V, Word> ? 2 : 0;
    if (m_long_stamped[which] != long_keys.size())
        std::erase_if(long_keys, [&](Key const& k) {
            auto it = cache.find(k);
            if (it == cache.end())
                return true;
            if (it->second.used == m_frame)
                return false;
            cache.erase(it);
            return true;
        });
    if (!unused_for)
        return;
    if constexpr (std::is_same_v<V, Laid>) {
        // The lines of the laid-out texts kept are marked, so that the sweep of lines after it keeps
        // them: a box laid out at its width every frame finds its text's rows unwrapped again when a
        // change beside it asks for them (its width is measured anew), where they would be shaped again.
        ++m_sweeps;
        for (auto it = cache.begin(); it != cache.end();)
            if (it->second.used + unused_for <= m_frame)
                it = cache.erase(it);
            else {
                for (auto const& line : it->second.value.laid->lines)
                    line.rows()->m_held_at = m_sweeps;
                ++it;
            }
    } else if constexpr (std::is_same_v<V, Word>)
        std::erase_if(cache, [&](auto const& e) { return e.second.used + unused_for <= m_frame; });
    else
        std::erase_if(cache, [&](auto const& e) {
            return e.second.used + unused_for <= m_frame && e.second.value->m_held_at != m_sweeps;
        });
}

template<typename V> V* TextSystem::find(Cache<V>& cache, Key const& key)
{
    auto it = cache.find(key);
    if (it == cache.end())
        return nullptr;
    stamp(it->second);
    note(it->second, key);
    return &it->second.value;
}

template<typename V> void TextSystem::note(Entry<V>& entry, Key const& key)
{
    if (!m_log)
        return;
    std::uint8_t which = std::is_same_v<V, Laid> ? 1 : std::is_same_v<V, Word> ? 2 : 0;
    m_log->push_back(
        { which, key.hash, key.font_size, key.wrap, key.align, &entry.used, m_frame, entry.long_text });
}

void TextSystem::keep(std::span<Use> uses)
{
    auto touch = [this](auto& cache, Use& u) {
        Key k { u.hash, u.font_size, u.wrap, u.align };
        if (auto it = cache.find(k); it != cache.end()) {
            stamp(it->second);
            u.used = &it->second.used;
            u.seen = m_frame;
            note(it->second, k);
        }
    };
    // A cached view keeps its entries each frame it is drawn again: the frame, the log and the counts are
    // held in locals, which the stamps written through the uses' pointers could otherwise alias.
    std::uint64_t const frame = m_frame;
    auto* const log = m_log;
    std::array<std::size_t, 3> stamped {}, long_stamped {};
    for (auto& u : uses) {
        if (u.used && u.seen + 1 >= frame) {
            if (*u.used != frame) {
                *u.used = frame;
                ++stamped[u.cache];
                long_stamped[u.cache] += u.long_text;
            }
            u.seen = frame;
            if (log)
                log->push_back(u);
        } else if (u.cache == 0)
            touch(m_lines, u);
        else if (u.cache == 1)
            touch(m_laid, u);
        else
            touch(m_words, u);
    }
    for (std::size_t c = 0; c < stamped.size(); ++c) {
        m_stamped[c] += stamped[c];
        m_long_stamped[c] += long_stamped[c];
    }
}

void TextSystem::stamp_uses(std::span<Use> uses, std::uint64_t frame)
{
    bool const now = frame == m_frame;
    auto stamp_at = [&](std::uint8_t cache, std::uint64_t& used, bool long_text) {
        if (now)
            stamp(cache, used, long_text);
        else
            used = std::max(used, frame);
    };
    auto touch = [&](auto& cache, Use& u) {
        if (auto it = cache.find(Key { u.hash, u.font_size, u.wrap, u.align }); it != cache.end()) {
            stamp_at(u.cache, it->second.used, u.long_text);
            u.used = &it->second.used;
            u.seen = std::max(u.seen, frame);
        }
    };
    for (auto& u : uses) {
        // Only a sweep drops a short text: one seen stamped since the last is there.
        if (u.used && (u.seen + 1 >= m_frame || (!u.long_text && u.seen >= m_swept_at))) {
            stamp_at(u.cache, *u.used, u.long_text);
            u.seen = std::max(u.seen, frame);
        } else if (u.cache == 0)
            touch(m_lines, u);
        else if (u.cache == 1)
            touch(m_laid, u);
        else
            touch(m_words, u);
    }
}

void TextSystem::hold_uses(std::vector<Use>& uses, std::size_t long_uses, Held& held)
{
    auto* log = std::exchange(m_log, nullptr);
    keep(std::span(uses).first(long_uses));
    m_log = log;
    held.at = m_frame;
    if (long_uses < uses.size())
        m_held.push_back({ &uses, long_uses, &held });
}

void TextSystem::release_uses(std::span<Use> uses, Held& held)
{
    if (held.at > held.stamped) {
        if (held.at == m_frame)
            std::erase_if(m_held, [&](HeldUses const& h) { return h.held == &held; });
        stamp_uses(uses, held.at);
    }
    held = {};
}

std::shared_ptr<ShapedRows const> TextSystem::cached(std::uint64_t hash, std::string_view text,
    float font_size, std::span<TextRun const> runs, std::optional<float> wrap_width, TextAlign align)
{
    Key key { hash, font_size, wrap_width.value_or(-1), wrap_width ? align : TextAlign::Left };
    if (auto* hit = find(m_lines, key); hit && (*hit)->text == text && same_runs((*hit)->runs, runs))
        return *hit;
    // A line that fits its wrap width is one row, the same as the line unwrapped: the layout measured it
    // unwrapped first, so it is shaped once.
    if (wrap_width && key.align == TextAlign::Left) {
        Key unwrapped { hash, font_size, -1, TextAlign::Left };
        if (auto* hit = find(m_lines, unwrapped);
            hit && (*hit)->width() <= *wrap_width && (*hit)->text == text && same_runs((*hit)->runs, runs)) {
            auto out = *hit;
            note(put(m_lines, key, out), key);
            return out;
        }
    }
    ++m_shaped;
    std::shared_ptr<ShapedRows> shaped;
    if (pieced(text.size()))
        shaped = shape_in_pieces(text, font_size, runs, wrap_width);
    else {
        m_bytes_shaped += text.size();
        shaped = shape(text, font_size, runs, wrap_width);
    }
    shaped->text = std::string(text);
    shaped->font_size = font_size;
    shaped->runs.assign(runs.begin(), runs.end());
    if (pieced(text.size()))
        m_recent_pieced = shaped;
    if (key.align != TextAlign::Left) {
        for (auto& row : shaped->rows) {
            float free = *wrap_width - row.width;
            row.x_offset = align == TextAlign::Center ? free / 2 : free;
        }
    }
    shaped->keep_extent();
    std::shared_ptr<ShapedRows const> out = std::move(shaped);
    note(put(m_lines, key, out), key);
    return out;
}

ShapedLine TextSystem::shape_line(std::string_view text, float font_size, std::span<TextRun const> runs)
{
    if (!covers(runs, text.size())) {
        auto fitted = slice_runs(runs, 0, text.size());
        return ShapedLine(
            cached(text_hash(text, fitted), text, font_size, fitted, std::nullopt, TextAlign::Left));
    }
    return ShapedLine(cached(text_hash(text, runs), text, font_size, runs, std::nullopt, TextAlign::Left));
}

std::vector<WrappedLine> TextSystem::shape_text(std::string_view text, float font_size,
    std::span<TextRun const> runs, std::optional<float> wrap_width, TextAlign align)
{
    std::vector<TextRun> fitted;
    if (!covers(runs, text.size())) {
        fitted = slice_runs(runs, 0, text.size());
        runs = fitted;
    }
    return layout_text(text_hash(text, runs), text, font_size, runs, wrap_width, align)->lines;
}

bool TextSystem::Laid::made_from(std::string_view t, std::span<TextRun const> r) const
{
    if (laid_text() != t)
        return false;
    return one ? r.size() == 1 && r[0] == *one : same_runs(runs, r);
}

TextSystem::Laid TextSystem::laid_entry(
    std::string_view text, std::span<TextRun const> runs, std::shared_ptr<LaidOutText const> laid)
{
    Laid entry;
    // A paragraph typed into is laid out at every keystroke: its one line's copy of the text serves both;
    // a text short enough to sit in the string itself costs no allocation to copy.
    static constexpr std::size_t in_place = std::string().capacity();
    if (laid->lines.size() != 1 || text.size() <= in_place)
        entry.text = std::string(text);
    else
        entry.line = laid->lines[0].text();
    if (runs.size() == 1)
        entry.one = runs[0];
    else
        entry.runs.assign(runs.begin(), runs.end());
    entry.laid = std::move(laid);
    return entry;
}

std::shared_ptr<LaidOutText const> TextSystem::layout_text(std::uint64_t key, std::string_view text,
    float font_size, std::span<TextRun const> runs, std::optional<float> wrap_width, TextAlign align)
{
    Key k { key, font_size, wrap_width.value_or(-1), wrap_width ? align : TextAlign::Left };
    if (auto* hit = find(m_laid, k); hit && hit->made_from(text, runs))
        return hit->laid;
    if (m_ahead) {
        if (m_ahead_short || (m_ahead_used && text.size() > *m_ahead)) {
            m_ahead_short = true;
            static auto const nothing = std::make_shared<LaidOutText const>();
            return nothing;
        }
        *m_ahead -= std::min(*m_ahead, text.size());
        m_ahead_used = true;
    }
    std::vector<TextRun> fitted;
    if (!covers(runs, text.size())) {
        fitted = slice_runs(runs, 0, text.size());
        runs = fitted;
    }
    auto laid = std::make_shared<LaidOutText>();
    std::size_t start = 0;
    for (;;) {
        auto nl = text.find('\n', start);
        auto end = nl == std::string_view::npos ? text.size() : nl;
        auto line = text.substr(start, end - start);
        auto sliced = slice_runs(runs, start, end - start);
        // A text of one line is its own line: its hash is the key already taken.
        auto hash = start == 0 && nl == std::string_view::npos ? key : text_hash(line, sliced);
        laid->lines.emplace_back(cached(hash, line, font_size, sliced, wrap_width, align));
        laid->width = std::max(laid->width, laid->lines.back().rows()->width());
        laid->rows += std::max<std::size_t>(1, laid->lines.back().row_count());
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    std::shared_ptr<LaidOutText const> out = std::move(laid);
    note(put(m_laid, k, laid_entry(text, runs, out)), k);
    return out;
}

float TextSystem::widest_word(
    std::uint64_t key, std::string_view text, float font_size, std::span<TextRun const> runs)
{
    Key k { key, font_size, -1, TextAlign::Left };
    if (auto* hit = find(m_words, k); hit && hit->text == text && same_runs(hit->runs, runs))
        return hit->width;
    // Each word's width is the sum of its characters' extents in the text laid out unwrapped, found in one
    // pass over its rows: the text is shaped once (a long line in pieces), never a word at a time.
    auto laid = layout_text(key, text, font_size, runs, std::nullopt, TextAlign::Left);
    if (m_ahead_short)
        return 0;
    float w = 0;
    for (auto const& line : laid->lines) {
        float word = 0;
        for (auto const& row : line.rows()->rows)
            row.clusters.for_each([&](GlyphCluster const& c) {
                if (line.text()[c.index] == ' ') {
                    w = std::max(w, word);
                    word = 0;
                } else
                    word += c.width;
            });
        w = std::max(w, word);
    }
    note(put(m_words, k, Word { std::string(text), std::vector<TextRun>(runs.begin(), runs.end()), w }), k);
    return w;
}

std::optional<float> TextSystem::advance(std::string const& family, float font_size, std::string_view text)
{
    TextRun r;
    r.family = family;
    r.len = text.size();
    auto line = shape_line(text, font_size, std::span(&r, 1));
    return line.width();
}

TextSystem::Truncated TextSystem::truncate(
    std::string_view text, float font_size, std::span<TextRun const> runs, float width)
{
    auto fitted = slice_runs(runs, 0, text.size());
    auto line = shape_line(text, font_size, fitted);
    if (line.width() <= width)
        return { std::string(text), fitted, false };
    static constexpr std::string_view ellipsis = "\xE2\x80\xA6";
    TextRun er = fitted.empty() ? TextRun {} : fitted.back();
    er.len = ellipsis.size();
    float ew = shape_line(ellipsis, font_size, std::span(&er, 1)).width();
    // The last character boundary at which prefix + "…" fits.
    // The first boundary that does not fit ends the walk, so a long text costs what shows of it.
    std::size_t cut = 0;
    for (auto const& c : line.rows()->rows.front().clusters) {
        if (c.x + ew > width)
            break;
        cut = c.index;
    }
    std::string out(text.substr(0, cut));
    out += ellipsis;
    auto cut_runs = slice_runs(fitted, 0, cut);
    if (cut == 0)
        cut_runs.clear();
    cut_runs.push_back(er);
    return { std::move(out), std::move(cut_runs), true };
}

void TextSystem::begin_ahead(std::size_t bytes)
{
    m_ahead = bytes;
    m_ahead_used = false;
    m_ahead_short = false;
}

bool TextSystem::end_ahead()
{
    m_ahead.reset();
    m_ahead_used = false;
    return std::exchange(m_ahead_short, false);
}

void TextSystem::end_frame()
{
    // What this frame did not use goes, a short text once it has gone unused a while, or at once when
    // the caches have doubled since the last sweep; the next frame finds what this one used.
    std::size_t size = m_lines.size() + m_laid.size() + m_words.size();
    std::uint64_t unused_for = size > 2 * m_swept_size + 256 ? 1
        : m_frame >= m_next_sweep                            ? retained_frames
                                                             : 0;
    // A sweep finds the held uses stamped; a frame's end without one drops only long texts.
    if (unused_for)
        for (auto const& h : m_held) {
            stamp_uses(std::span(*h.uses).subspan(std::min(h.from, h.uses->size())), m_frame);
            h.held->stamped = m_frame;
        }
    m_held.clear();
    bool all_used
        = m_stamped[0] == m_lines.size() && m_stamped[1] == m_laid.size() && m_stamped[2] == m_words.size();
    if (!all_used) {
        drop_unused(m_laid, m_long_keys[1], unused_for);
        drop_unused(m_words, m_long_keys[2], unused_for);
        drop_unused(m_lines, m_long_keys[0], unused_for);
        if (unused_for) {
            m_swept_size = m_lines.size() + m_laid.size() + m_words.size();
            m_next_sweep = m_frame + retained_frames;
            m_swept_at = m_frame;
        }
    }
    m_stamped = {};
    m_long_stamped = {};
    // The pieces a line let go are swept once as many have gathered as were alive at the last sweep: a
    // frame after a keystroke in a long paragraph does not walk its thousands of pieces.
    if (m_pieces.size() >= 2 * m_pieces_swept + 256) {
        std::erase_if(m_pieces, [](auto const& e) { return e.second.rows.expired(); });
        m_pieces_swept = m_pieces.size();
    }
    ++m_frame;
}

} // namespace ui
