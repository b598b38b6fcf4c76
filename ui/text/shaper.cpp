#include <ui/text/shaper.hpp>
#include <ui/text/utf.hpp>

#include <base/text.hpp>

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace ui {

TextRun run_for(TextStyle const& s, std::size_t len)
{
    return { len, s.family, s.weight, s.style, s.color, s.background, s.underline, s.strikethrough };
}

float ShapedRows::width() const
{
    float w = 0;
    for (auto const& r : rows)
        w = std::max(w, r.width);
    return w;
}

namespace {

    float row_x_for_index(TextRow const& row, std::size_t i)
    {
        auto it = std::lower_bound(row.clusters.begin(), row.clusters.end(), i,
            [](GlyphCluster const& c, std::size_t i) { return c.index < i; });
        return it == row.clusters.end() ? row.width : it->x;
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
        void add(Hsla c) { add(c.h), add(c.s), add(c.l), add(c.a); }
        void add(std::optional<Hsla> c)
        {
            add(std::uint64_t(c.has_value()));
            if (c)
                add(*c);
        }
        void add(std::string_view s) { add(std::uint64_t(std::hash<std::string_view> {}(s))); }
    };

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

} // namespace

namespace {

    // A long line laid out in pieces: its rows are the pieces' rows, moved to their place, and it draws
    // each piece's rows where they sit.
    class PiecedRows final : public ShapedRows {
    public:
        struct Piece {
            std::shared_ptr<ShapedRows const> rows;
            std::size_t first_row = 0; // the row the piece's first row is
            std::size_t count = 0; // rows taken from it
            float x = 0; // where it starts on its row, unwrapped
        };
        std::vector<Piece> pieces;

        void draw_rows(
            void* cairo, Point origin, float line_height, std::size_t first, std::size_t last) const override
        {
            for (auto const& p : pieces) {
                std::size_t a = std::max(first, p.first_row), b = std::min(last, p.first_row + p.count);
                // Rows aligned alike are drawn in one call.
                while (a < b) {
                    std::size_t e = a + 1;
                    while (e < b && rows[e].x_offset == rows[a].x_offset)
                        ++e;
                    Point at { origin.x + p.x + rows[a].x_offset,
                        origin.y + float(p.first_row) * line_height };
                    p.rows->draw_rows(cairo, at, line_height, a - p.first_row, e - p.first_row);
                    a = e;
                }
            }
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

    // Where an unwrapped piece from `start` ends: the first cut past half a piece that the hash picks (more
    // readily after a space), else the last cut before two pieces.
    std::size_t next_cut(std::string_view s, std::size_t start, std::size_t piece)
    {
        std::size_t lo = start + piece / 2, hi = start + 2 * piece;
        if (hi >= s.size())
            return s.size();
        std::uint64_t h = 0;
        std::size_t last = 0;
        for (std::size_t p = std::max(start, lo - std::min(lo, std::size_t(64))); p < hi; ++p) {
            h = (h << 1) + gear[static_cast<unsigned char>(s[p])];
            std::size_t at = p + 1;
            if (at < lo || !cut_between(s, at))
                continue;
            last = at;
            if (h >> (s[p] == ' ' ? 58 : 54) == 0)
                return at;
        }
        if (last)
            return last;
        std::size_t at = hi;
        while (at < s.size() && is_continuation(s[at]))
            ++at;
        return at;
    }

    // The rows of a piece that starts at `offset`, moved there.
    TextRow moved(TextRow row, std::size_t offset, float x)
    {
        row.start += offset;
        row.end += offset;
        for (auto& c : row.clusters)
            c.index += offset, c.x += x;
        return row;
    }

} // namespace

std::shared_ptr<ShapedRows const> TextSystem::piece(
    std::string_view text, float font_size, std::span<TextRun const> runs, std::optional<float> wrap_width)
{
    Key key { text_hash(text, runs), font_size, wrap_width.value_or(-1), TextAlign::Left };
    if (auto it = m_pieces.find(key); it != m_pieces.end())
        if (auto hit = it->second.lock(); hit && hit->text == text && same_runs(hit->runs, runs))
            return hit;
    m_bytes_shaped += text.size();
    auto made = shape(text, font_size, runs, wrap_width);
    made->text = std::string(text);
    made->font_size = font_size;
    made->runs.assign(runs.begin(), runs.end());
    std::shared_ptr<ShapedRows const> out = std::move(made);
    m_pieces[key] = out;
    return out;
}

std::shared_ptr<ShapedRows> TextSystem::shape_in_pieces(
    std::string_view text, float font_size, std::span<TextRun const> runs, std::optional<float> wrap_width)
{
    auto out = std::make_shared<PiecedRows>();
    auto piece_at = [&](std::size_t start, std::size_t end) {
        return piece(
            text.substr(start, end - start), font_size, slice_runs(runs, start, end - start), wrap_width);
    };
    std::size_t n = text.size();
    if (!wrap_width) {
        // One row of pieces side by side.
        TextRow row;
        row.end = n;
        float ascent = 0, descent = 0;
        for (std::size_t start = 0; start < n;) {
            std::size_t end = next_cut(text, start, m_piece_bytes);
            auto p = piece_at(start, end);
            auto const& pr = p->rows.front();
            auto shifted = moved(pr, start, row.width);
            row.clusters.insert(row.clusters.end(), shifted.clusters.begin(), shifted.clusters.end());
            row.ordered = row.ordered && pr.ordered;
            ascent = std::max(ascent, pr.ascent);
            descent = std::max(descent, pr.height - pr.ascent);
            out->pieces.push_back({ p, 0, 1, row.width });
            row.width += pr.width;
            start = end;
        }
        row.ascent = ascent;
        row.height = ascent + descent;
        out->rows.push_back(std::move(row));
        return out;
    }
    // Each piece runs from a row's start; all its rows but the last are kept, and the next piece starts
    // where that last row did, so every kept row was wrapped with what follows it in view. A piece that
    // makes one row is made again twice as long.
    std::size_t window = m_piece_bytes;
    for (std::size_t start = 0; start < n;) {
        std::size_t end = std::min(n, start + window);
        while (end < n && is_continuation(text[end]))
            ++end;
        auto p = piece_at(start, end);
        std::size_t keep = p->rows.size();
        if (end < n) {
            if (keep < 2) {
                window *= 2;
                continue;
            }
            --keep;
        }
        out->pieces.push_back({ p, out->rows.size(), keep, 0 });
        for (std::size_t r = 0; r < keep; ++r)
            out->rows.push_back(moved(p->rows[r], start, 0));
        start = end < n ? start + p->rows[keep].start : n;
        window = m_piece_bytes;
    }
    if (out->rows.empty())
        out->rows.push_back({});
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

template<typename V> V* TextSystem::find(Cache<V>& cache, Key const& key)
{
    auto it = cache.find(key);
    if (it == cache.end())
        return nullptr;
    it->second.used = m_frame;
    note(cache, key);
    return &it->second.value;
}

template<typename V> void TextSystem::note(Cache<V> const& cache, Key const& key)
{
    if (!m_log)
        return;
    (void)cache;
    std::uint8_t which = std::is_same_v<V, Laid> ? 1 : std::is_same_v<V, Word> ? 2 : 0;
    m_log->push_back({ which, key.hash, key.font_size, key.wrap, key.align });
}

void TextSystem::keep(std::span<Use const> uses)
{
    auto touch = [this](auto& cache, Use const& u) {
        Key k { u.hash, u.font_size, u.wrap, u.align };
        if (auto it = cache.find(k); it != cache.end()) {
            it->second.used = m_frame;
            note(cache, k);
        }
    };
    for (auto const& u : uses) {
        if (u.cache == 0)
            touch(m_lines, u);
        else if (u.cache == 1)
            touch(m_laid, u);
        else
            touch(m_words, u);
    }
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
            m_lines[key] = { out, m_frame };
            note(m_lines, key);
            return out;
        }
    }
    ++m_shaped;
    std::shared_ptr<ShapedRows> shaped;
    if (text.size() > 2 * m_piece_bytes)
        shaped = shape_in_pieces(text, font_size, runs, wrap_width);
    else {
        m_bytes_shaped += text.size();
        shaped = shape(text, font_size, runs, wrap_width);
    }
    shaped->text = std::string(text);
    shaped->font_size = font_size;
    shaped->runs.assign(runs.begin(), runs.end());
    if (key.align != TextAlign::Left) {
        for (auto& row : shaped->rows) {
            float free = *wrap_width - row.width;
            row.x_offset = align == TextAlign::Center ? free / 2 : free;
        }
    }
    std::shared_ptr<ShapedRows const> out = std::move(shaped);
    m_lines[key] = { out, m_frame };
    note(m_lines, key);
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

std::shared_ptr<LaidOutText const> TextSystem::layout_text(std::uint64_t key, std::string_view text,
    float font_size, std::span<TextRun const> runs, std::optional<float> wrap_width, TextAlign align)
{
    Key k { key, font_size, wrap_width.value_or(-1), wrap_width ? align : TextAlign::Left };
    if (auto* hit = find(m_laid, k); hit && hit->text == text && same_runs(hit->runs, runs))
        return hit->laid;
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
        laid->lines.emplace_back(cached(text_hash(line, sliced), line, font_size, sliced, wrap_width, align));
        laid->width = std::max(laid->width, laid->lines.back().rows()->width());
        laid->rows += std::max<std::size_t>(1, laid->lines.back().row_count());
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    std::shared_ptr<LaidOutText const> out = std::move(laid);
    m_laid[k] = { std::string(text), std::vector<TextRun>(runs.begin(), runs.end()), out };
    note(m_laid, k);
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
    float w = 0;
    for (auto const& line : laid->lines) {
        float word = 0;
        for (auto const& row : line.rows()->rows)
            for (auto const& c : row.clusters) {
                if (line.text()[c.index] == ' ') {
                    w = std::max(w, word);
                    word = 0;
                } else
                    word += c.width;
            }
        w = std::max(w, word);
    }
    m_words[k] = { std::string(text), std::vector<TextRun>(runs.begin(), runs.end()), w };
    note(m_words, k);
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

void TextSystem::end_frame()
{
    // What this frame did not use goes; the next frame finds what this one used.
    auto stale = [this](auto const& e) { return e.second.used < m_frame; };
    std::erase_if(m_lines, stale);
    std::erase_if(m_laid, stale);
    std::erase_if(m_words, stale);
    std::erase_if(m_pieces, [](auto const& e) { return e.second.expired(); });
    ++m_frame;
}

} // namespace ui
